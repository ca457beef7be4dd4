// Loading of the game's data files: "vak.dat" (palette, enemy paths,
// fonts, Hangul glyph sets), "score.dat" and the "vsprite.pat" directory at
// start-up; the sprite sets that each screen flags; the sprite RLE
// decoder; and the release of loaded sprites and songs.
#include <cstdio>

#include "game/guest_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;

namespace {
// Which sprite record owns a live pixel block (its segment, 0 for none).
// A record's pointer words keep naming a block after it is freed, and the
// arena may hand that segment to a song or another sprite; only the owner
// may free it.
uint16_t sprite_block_owner[gd::sprite_rec::count];

// Sprites whose directory entry asks for 65,536 pixels or more: no block
// can hold them. The start-up loading refuses them (their width and height
// become 0, so that nothing draws or tests them) and keeps here the bytes
// that their data takes in the file (0 for a sprite that is not refused),
// so that the sprite loader still finds the sprites after them.
uint32_t refused_stored[gd::sprite_rec::count];
// Whether the start-up loading refused such sprites: the directory is
// damaged, and the sizes of the sprites it did not refuse are not to be
// trusted either.
bool sprite_directory_damaged;

// The end of the packed data that the sprite loader has just read into
// work_buffer: the decoder never reads at or beyond it. Without a loader
// read in progress the source's segment bounds the decoder.
struct {
    bool active;
    uint16_t seg;
    uint32_t end;
} rle_source_limit;

FarPtr file_handle() { return read_far(far_seg(), gd::fd::file_handle); }

// fread(buffer, size, count, file_handle).
void read_into(CpuState* cpu, uint16_t ret_ip, FarPtr buf, uint16_t size, uint16_t count) {
    FarPtr f = file_handle();
    call_native(cpu, native::fread, LOADER_SEG, ret_ip, {buf.off, buf.seg, size, count, f.off, f.seg});
}

void close_file(CpuState* cpu, uint16_t ret_ip) {
    FarPtr f = file_handle();
    call_native(cpu, native::fclose, LOADER_SEG, ret_ip, {f.off, f.seg});
}

// file_handle = fopen(name, "rb").
FarPtr open_read(CpuState* cpu, uint16_t ret_ip, uint16_t name) {
    const uint16_t dg = dgroup_seg();
    call_native(cpu, native::fopen, LOADER_SEG, ret_ip, {name, dg, gd::dg::str_rb, dg});
    write_far(far_seg(), gd::fd::file_handle, result_far(cpu));
    return result_far(cpu);
}

FarPtr alloc(CpuState* cpu, uint16_t ret_ip, uint16_t bytes) {
    call_native(cpu, native::fmalloc, LOADER_SEG, ret_ip, {bytes});
    return result_far(cpu);
}

// puts(message) and exit(0): the end of the program.
void fail(CpuState* cpu, uint16_t ret_ip, uint16_t message) {
    call_native(cpu, native::puts, LOADER_SEG, ret_ip, {message, dgroup_seg()});
    call_native(cpu, native::exit_, LOADER_SEG, uint16_t(ret_ip + 10), {0});
}

void seek_relative(CpuState* cpu, uint16_t ret_ip, uint32_t offset) {
    FarPtr f = file_handle();
    call_native(cpu, native::fseek, LOADER_SEG, ret_ip, {f.off, f.seg, uint16_t(offset), uint16_t(offset >> 16), 1});
}

// Refuses the directory entries that no block can hold; one line on
// stderr names how many there were. A directory in which no sprite has a
// pixel (a file that ends in zero bytes) is damaged too: one line says so,
// and the game plays on without pictures.
void check_sprite_directory() {
    const uint16_t fs = far_seg();
    int refused = 0, first = -1, empty = 0;
    uint32_t first_w = 0, first_h = 0;
    for (int n = 0; n < gd::sprite_rec::count; ++n) {
        const uint16_t rec = gd::sprite_record(n);
        const uint32_t w = mem_read16(fs, uint16_t(rec + gd::sprite_rec::width));
        const uint32_t h = mem_read16(fs, uint16_t(rec + gd::sprite_rec::height));
        const uint16_t packed = mem_read16(fs, uint16_t(rec + gd::sprite_rec::packed_size));
        refused_stored[n] = 0;
        if (w * h == 0) ++empty;
        if (w * h <= 0xFFFF) continue;
        refused_stored[n] = packed ? packed : w * h;
        mem_write16(fs, uint16_t(rec + gd::sprite_rec::width), 0);
        mem_write16(fs, uint16_t(rec + gd::sprite_rec::height), 0);
        if (refused++ == 0) {
            first = n;
            first_w = w;
            first_h = h;
        }
    }
    sprite_directory_damaged = refused != 0;
    if (refused)
        std::fprintf(stderr,
                     "vsprite.pat: damaged directory: %d sprites of 65,536 pixels or more left empty "
                     "(sprite %d: %u x %u)\n",
                     refused, first, unsigned(first_w), unsigned(first_h));
    else if (empty == gd::sprite_rec::count)
        std::fputs("vsprite.pat: damaged directory: every sprite entry is empty\n", stderr);
}

bool owned_by_a_sprite(uint16_t segment) {
    if (segment == 0) return false;
    for (uint16_t s : sprite_block_owner)
        if (s == segment) return true;
    return false;
}
}  // namespace

void services_reset() {
    for (uint16_t& s : sprite_block_owner) s = 0;
    for (uint32_t& r : refused_stored) r = 0;
    sprite_directory_damaged = false;
    rle_source_limit = {};
}

void game::memory_failed(uint16_t seg, uint16_t off, const char* what) {
    static char why[DOS_GAME_DIR_MAX + 160];
    if (!sprite_directory_damaged) {
        std::snprintf(why, sizeof why, "%s does not fit in memory", what);
        file_failed(seg, off, why);
        return;
    }
    const uint16_t dg = dgroup_seg();
    char of[DOS_GAME_DIR_MAX + 8] = "";
    if (seg != dg || off != gd::dg::str_vsprite_pat) {
        char name[DOS_NAME_MAX + 1], path[DOS_GAME_DIR_MAX + 1];
        guest_string(seg, off, name, sizeof name);
        std::snprintf(of, sizeof of, " of %s", dos_path_to_host(name, path, sizeof path) == 0 ? path : name);
    }
    std::snprintf(why, sizeof why, "damaged directory: its sprites took the memory that %s%s needs", what, of);
    file_failed(dg, gd::dg::str_vsprite_pat, why);
}

// Start-up loading; ends the program when a data file is missing or the
// work buffer cannot be had.
void f_116B_0004(CpuState* cpu) {
    enter_frame(cpu);
    cpu->SP = uint16_t(cpu->SP - 2);  // the segment word of _dos_allocmem
    const uint16_t fs = far_seg(), dg = dgroup_seg();

    write_far(fs, gd::fd::font8x8, alloc(cpu, 0x0012, gd::FONT8X8_BYTES));
    write_far(fs, gd::fd::font8x16, alloc(cpu, 0x0022, gd::FONT8X16_BYTES));
    write_far(fs, gd::fd::palette_ptr, alloc(cpu, 0x0032, gd::PALETTE_BYTES));

    if (is_null(open_read(cpu, 0x004A, gd::dg::str_vak_dat))) {
        file_failed(dg, gd::dg::str_vak_dat);
        fail(cpu, 0x0064, gd::dg::str_vak_missing);
        leave_frame(cpu);
        retf(cpu);
        return;
    }
    read_into(cpu, 0x0090, read_far(fs, gd::fd::palette_ptr), gd::PALETTE_BYTES, 1);
    for (int k = 0; k < gd::enemy_path::count; ++k) {
        namespace ep = gd::enemy_path;
        const uint16_t path = gd::enemy_path_record(k);
        read_into(cpu, 0x00B8, {uint16_t(path + ep::length), fs}, 1, 1);
        const uint16_t bytes = uint16_t(2 * (mem_read8(fs, uint16_t(path + ep::length)) & ep::POINTS));
        write_far(fs, uint16_t(path + ep::xs), alloc(cpu, 0x00D8, bytes));
        write_far(fs, uint16_t(path + ep::ys), alloc(cpu, 0x00F6, bytes));
        read_into(cpu, 0x0120, read_far(fs, uint16_t(path + ep::xs)), bytes, 1);
        read_into(cpu, 0x014A, read_far(fs, uint16_t(path + ep::ys)), bytes, 1);
        if (k + 1 < ep::count) back_edge(cpu, image_address(LOADER_SEG, 0x0158));
    }
    read_into(cpu, 0x0178, read_far(fs, gd::fd::font8x8), gd::FONT8X8_BYTES, 1);
    read_into(cpu, 0x019A, read_far(fs, gd::fd::font8x16), gd::FONT8X16_BYTES, 1);
    static const struct {
        uint16_t base, bytes;
        int sets;
    } glyph_sets[3] = {{gd::fd::jamo_initial_glyphs, gd::JAMO_INITIAL_SET_BYTES, gd::JAMO_INITIAL_SETS},
                       {gd::fd::jamo_medial_glyphs, gd::JAMO_MEDIAL_SET_BYTES, gd::JAMO_MEDIAL_SETS},
                       {gd::fd::jamo_final_glyphs, gd::JAMO_FINAL_SET_BYTES, gd::JAMO_FINAL_SETS}};
    for (int t = 0; t < 3; ++t) {
        for (int k = 0; k < glyph_sets[t].sets; ++k) {
            read_into(cpu, uint16_t(0x01C6 + 0x30 * t), {uint16_t(glyph_sets[t].base + glyph_sets[t].bytes * k), fs},
                      glyph_sets[t].bytes, 1);
            if (k + 1 < glyph_sets[t].sets) back_edge(cpu, image_address(LOADER_SEG, uint16_t(0x01D4 + 0x30 * t)));
        }
    }
    close_file(cpu, 0x0266);

    const FarPtr code = alloc(cpu, 0x0272, 2);
    write_far(fs, gd::fd::hangul_code, code);
    write_far(fs, gd::fd::hangul_code_bytes, code);

    const uint16_t local = uint16_t(cpu->BP - 2);
    call_native(cpu, native::dos_allocmem, LOADER_SEG, 0x02A0, {gd::WORK_BUFFER_PARAGRAPHS, local, cpu->SS});
    if (cpu->AX != 0) {
        fail(cpu, 0x02B8, gd::dg::str_alloc_error);
        leave_frame(cpu);
        retf(cpu);
        return;
    }
    write_far(fs, gd::fd::work_buffer, {0, mem_read16(cpu->SS, local)});

    for (int i = 0; i < gd::hiscore_rec::count; ++i) {
        const uint16_t row = uint16_t(gd::fd::hiscore_table + gd::hiscore_rec::size * i);
        call_native(cpu, native::fstrcpy, LOADER_SEG, uint16_t(0x02F0 + 0x10 * i),
                    {uint16_t(row + gd::hiscore_rec::name), fs, gd::dg::hiscore_default_names[i], dg});
    }

    if (is_null(open_read(cpu, 0x0360, gd::dg::str_loader_score_dat))) {
        // Only a table that is not there means the default one. One that
        // is there but cannot be read ends the program before anything can
        // write over it.
        char name[DOS_NAME_MAX + 1];
        guest_string(dg, gd::dg::str_loader_score_dat, name, sizeof name);
        if (!dos_file_missing(name)) {
            file_failed(dg, gd::dg::str_loader_score_dat);
            call_native(cpu, native::exit_, LOADER_SEG, 0x0366, {0});
            leave_frame(cpu);
            retf(cpu);
            return;
        }
        for (int i = 0; i < gd::hiscore_rec::count; ++i) {
            const uint16_t row = uint16_t(gd::fd::hiscore_table + gd::hiscore_rec::size * i);
            const uint32_t score =
                call_long_op(cpu, native::aFlmul, LOADER_SEG, 0x0386, uint32_t(gd::hiscore_rec::count - i), 10000);
            mem_write32(fs, uint16_t(row + gd::hiscore_rec::score), score);
            mem_write8(fs, uint16_t(row + gd::hiscore_rec::level), 5);
            if (i + 1 < gd::hiscore_rec::count) back_edge(cpu, image_address(LOADER_SEG, 0x03B0));
        }
    } else {
        read_into(cpu, 0x03D4, {gd::fd::hiscore_table, fs}, gd::hiscore_rec::size, gd::hiscore_rec::count);
        close_file(cpu, 0x03E8);
        // A name ends within its 12 bytes: a damaged file's names are cut
        // at 11 characters, so that no row text runs into the next row.
        for (int i = 0; i < gd::hiscore_rec::count; ++i) {
            const uint16_t row = uint16_t(gd::fd::hiscore_table + gd::hiscore_rec::size * i);
            mem_write8(fs, uint16_t(row + gd::hiscore_rec::name + gd::hiscore_rec::name_bytes - 1), 0);
            if (i + 1 < gd::hiscore_rec::count) back_edge(cpu, image_address(LOADER_SEG, 0x03F4));
        }
    }

    if (is_null(open_read(cpu, 0x0400, gd::dg::str_vsprite_pat))) {
        file_failed(dg, gd::dg::str_vsprite_pat);
        fail(cpu, 0x041A, gd::dg::str_vsprite_missing);
        leave_frame(cpu);
        retf(cpu);
        return;
    }
    {
        FarPtr f = file_handle();
        const uint32_t back = uint32_t(-int32_t(gd::sprite_rec::directory_bytes));
        call_native(cpu, native::fseek, LOADER_SEG, 0x0450, {f.off, f.seg, uint16_t(back), uint16_t(back >> 16), 2});
    }
    for (int n = 0; n < gd::sprite_rec::count; ++n) {
        read_into(cpu, 0x0480, {gd::sprite_record(n), fs}, gd::sprite_rec::directory_entry, 1);
        if (n + 1 < gd::sprite_rec::count) back_edge(cpu, image_address(LOADER_SEG, 0x048E));
    }
    close_file(cpu, 0x04A2);
    check_sprite_directory();
    call_with(cpu, f_0000_0000, MAIN_SEG, 0x0000, LOADER_SEG, 0x04A7, {});
    leave_frame(cpu);
    retf(cpu);
}

// Loads every sprite flagged in sprite_needed, reading the file from its
// start and skipping the others; stops after the last flagged sprite.
void f_116B_05F9(CpuState* cpu) {
    const uint16_t fs = far_seg();
    int needed = 0;
    for (int n = 0; n < gd::sprite_rec::count; ++n) {
        if (mem_read8(fs, uint16_t(gd::fd::sprite_needed + n))) ++needed;
        if (n + 1 < gd::sprite_rec::count) back_edge(cpu, image_address(LOADER_SEG, 0x0622));
    }
    open_read(cpu, 0x063C, gd::dg::str_vsprite_pat);

    int loaded = 0;
    for (int n = 0; n < gd::sprite_rec::count && loaded != needed; ++n) {
        const uint16_t rec = gd::sprite_record(n);
        const uint32_t full = uint32_t(mem_read16(fs, uint16_t(rec + gd::sprite_rec::width))) *
                              mem_read16(fs, uint16_t(rec + gd::sprite_rec::height));
        const uint16_t size = uint16_t(full);
        const uint16_t packed = mem_read16(fs, uint16_t(rec + gd::sprite_rec::packed_size));
        const uint32_t stored = refused_stored[n] ? refused_stored[n] : packed ? packed : full;

        const bool wanted = mem_read8(fs, uint16_t(gd::fd::sprite_needed + n)) != 0;
        if (!wanted || refused_stored[n] || full > 0xFFFF) {
            // A refused sprite is skipped and stays without pixels.
            seek_relative(cpu, 0x06A0, stored);
            if (wanted) {
                write_far(fs, uint16_t(rec + gd::sprite_rec::pixels_off), {0, 0});
                ++loaded;
            }
        } else {
            const FarPtr p = alloc(cpu, 0x06D2, size);
            write_far(fs, uint16_t(rec + gd::sprite_rec::pixels_off), p);
            if (is_null(p)) {
                char what[64];
                std::snprintf(what, sizeof what, "sprite %d (%u x %u pixels)", n,
                              unsigned(mem_read16(fs, uint16_t(rec + gd::sprite_rec::width))),
                              unsigned(mem_read16(fs, uint16_t(rec + gd::sprite_rec::height))));
                memory_failed(dgroup_seg(), gd::dg::str_vsprite_pat, what);
                call_with(cpu, f_04A4_1107, VIDEO_SEG, 0x1107, LOADER_SEG, 0x06F0, {});
                call_with(cpu, f_116B_089D, LOADER_SEG, 0x089D, LOADER_SEG, 0x070C,
                          {0, 100, 0x101, gd::dg::str_sprite_alloc_error, dgroup_seg()});
                quit(cpu, LOADER_SEG, 0x0711);
                retf(cpu);
                return;
            }
            sprite_block_owner[n] = p.seg;
            if (packed == 0) {
                read_into(cpu, 0x0740, p, size, 1);
            } else {
                const FarPtr work = read_far(fs, gd::fd::work_buffer);
                const uint16_t take = packed < gd::WORK_BUFFER_BYTES ? packed : gd::WORK_BUFFER_BYTES;
                read_into(cpu, 0x0770, work, take, 1);
                if (packed > take) seek_relative(cpu, 0x0790, uint32_t(packed - take));
                rle_source_limit = {true, work.seg, uint32_t(work.off) + take};
                call_with(cpu, f_116B_0DE9, LOADER_SEG, 0x0DE9, LOADER_SEG, 0x07C8,
                          {work.off, work.seg, p.off, p.seg, size, 0});
                rle_source_limit = {};
            }
            ++loaded;
        }
        if (loaded != needed && n + 1 < gd::sprite_rec::count) back_edge(cpu, image_address(LOADER_SEG, 0x07E0));
    }
    close_file(cpu, 0x07F4);
    retf(cpu);
}

// (source, destination, count): sprite RLE. A control byte with bit 7 set
// repeats the next byte (control & 7Fh) times, otherwise (control & 7Fh)
// literal bytes follow; decoding stops once count bytes are produced.
// Damaged data ends at the end of its source, and the bytes still wanted
// are set to 0.
void f_116B_0DE9(CpuState* cpu) {
    enter_frame(cpu);
    const uint16_t src_seg = frame_arg(cpu, 1), dst_seg = frame_arg(cpu, 3);
    uint16_t src = frame_arg(cpu, 0), dst = frame_arg(cpu, 2);
    int32_t count = int32_t(frame_arg(cpu, 4) | uint32_t(frame_arg(cpu, 5)) << 16);
    const uint32_t end = rle_source_limit.active && rle_source_limit.seg == src_seg ? rle_source_limit.end : 0x10000;
    bool cut = false;
    do {
        if (src >= end) {
            cut = true;
            break;
        }
        const uint8_t control = mem_read8(src_seg, src);
        int32_t length = control & 0x7F;
        count -= length;
        if (count < 0) {
            // Only the part still wanted; nothing is wanted after it.
            length += count;
            count = 0;
        }
        if (control & 0x80) {
            if (uint32_t(src) + 1 >= end) {
                count += length;
                cut = true;
                break;
            }
            call_native(cpu, native::fmemset, LOADER_SEG, 0x0E3A,
                        {dst, dst_seg, mem_read8(src_seg, uint16_t(src + 1)), uint16_t(length)});
            src = uint16_t(src + 2);
        } else {
            const uint32_t avail = end - (uint32_t(src) + 1);
            if (uint32_t(length) > avail) {
                count += length - int32_t(avail);
                length = int32_t(avail);
                cut = true;
            }
            call_native(cpu, native::fmemmove, LOADER_SEG, 0x0E62,
                        {dst, dst_seg, uint16_t(src + 1), src_seg, uint16_t(length)});
            src = uint16_t(src + 1 + length);
        }
        dst = uint16_t(dst + length);
        if (cut) break;
        if (count > 0) back_edge(cpu, image_address(LOADER_SEG, 0x0E88));
    } while (count > 0);
    if (cut && count > 0) {
        const uint32_t room = 0x10000u - dst;
        const uint32_t fill = uint32_t(count) < room ? uint32_t(count) : room;
        call_native(cpu, native::fmemset, LOADER_SEG, 0x0E9C,
                    {dst, dst_seg, 0, uint16_t(fill > 0xFFFF ? 0xFFFF : fill)});
    }
    leave_frame(cpu);
    retf(cpu);
}

// Releases the loaded sprites (only blocks that their records still own)
// and clears sprite_needed.
void f_04A4_11DF(CpuState* cpu) {
    const uint16_t fs = far_seg();
    for (int n = 0; n < gd::sprite_rec::count; ++n) {
        const FarPtr p = read_far(fs, uint16_t(gd::sprite_record(n) + gd::sprite_rec::pixels_off));
        call_native(cpu, native::fmsize, VIDEO_SEG, 0x11F4, {p.off, p.seg});
        if (cpu->AX != 0 && sprite_block_owner[n] != 0 && sprite_block_owner[n] == p.seg)
            call_native(cpu, native::ffree, VIDEO_SEG, 0x1214, {p.off, p.seg});
        sprite_block_owner[n] = 0;
        if (n + 1 < gd::sprite_rec::count) back_edge(cpu, image_address(VIDEO_SEG, 0x1230));
    }
    call_native(cpu, native::fmemset, VIDEO_SEG, 0x1250, {gd::fd::sprite_needed, fs, 0, gd::sprite_rec::count});
    retf(cpu);
}

// Releases the loaded songs and clears song_needed. A song pointer that
// names a block a sprite owns is a stale one and is passed over.
void f_04A4_125E(CpuState* cpu) {
    const uint16_t fs = far_seg();
    for (int s = 0; s < gd::SONG_COUNT; ++s) {
        const FarPtr p = read_far(fs, uint16_t(gd::fd::song_data + 4 * s));
        call_native(cpu, native::fmsize, VIDEO_SEG, 0x1274, {p.off, p.seg});
        if (cpu->AX != 0 && !owned_by_a_sprite(p.seg))
            call_native(cpu, native::ffree, VIDEO_SEG, 0x1294, {p.off, p.seg});
        if (s + 1 < gd::SONG_COUNT) back_edge(cpu, image_address(VIDEO_SEG, 0x12A8));
    }
    call_native(cpu, native::fmemset, VIDEO_SEG, 0x12C8, {gd::fd::song_needed, fs, 0, gd::SONG_COUNT});
    retf(cpu);
}

void f_04A4_11C6(CpuState* cpu) {
    call_with(cpu, f_04A4_11DF, VIDEO_SEG, 0x11DF, VIDEO_SEG, 0x11CB, {});
    call_with(cpu, f_04A4_125E, VIDEO_SEG, 0x125E, VIDEO_SEG, 0x11D0, {});
    retf(cpu);
}
