// The song loader: reads the songs flagged in song_needed from the current
// device's song file into far blocks of their own and unscrambles them.
#include <cstdio>

#include "game/guest_calls.h"
#include "game/routines.h"
#include "game/sound/song_files.h"

using namespace recomp;
using namespace game;

namespace {
constexpr uint16_t NAME_SLOT = 13;
constexpr uint16_t NAME_SLOTS = 4;
// The frame: the four name slots, then the size table.
constexpr uint16_t NAMES_AT = uint16_t(-(NAME_SLOT * NAME_SLOTS));
constexpr uint16_t SIZES_AT = uint16_t(NAMES_AT - song_files::SIZE_TABLE_BYTES);
}  // namespace

void f_030C_16AA(CpuState* cpu) {
    enter_frame(cpu);
    cpu->SP = uint16_t(cpu->SP + SIZES_AT);
    const uint16_t fs = far_seg(), dg = dgroup_seg(), ss = cpu->SS;

    // The names, each in a slot of its own with the rest of the slot
    // cleared.
    uint16_t from = gd::dg::song_file_names;
    for (uint16_t slot = 0; slot < NAME_SLOTS; ++slot) {
        const uint16_t to = uint16_t(cpu->BP + NAMES_AT + slot * NAME_SLOT);
        bool ended = false;
        for (uint16_t i = 0; i < NAME_SLOT; ++i) {
            const uint8_t c = ended ? 0 : mem_read8(dg, from++);
            mem_write8(ss, uint16_t(to + i), c);
            ended = ended || c == 0;
        }
        back_edge(cpu, image_address(MUSIC_SEG, 0x16F0));
    }

    call_with(cpu, nullptr, MUSIC_SEG, 0x0475, MUSIC_SEG, 0x1704, {});

    // A run without a music device (music_device 0: the command tail named
    // none) takes the SC-55 file's songs. The music init gave it the MIDI
    // handlers and no MIDI device answers, so nothing is heard, but the
    // screens that wait for a song's end see the songs' own lengths. When
    // that file is missing it loads nothing and plays on in silence.
    const uint8_t device = mem_read8(fs, gd::fd::music_device);
    const bool own_file = device >= 1 && device <= NAME_SLOTS;
    const uint16_t slot = own_file ? uint16_t(device - 1) : uint16_t(NAME_SLOTS - 1);
    const uint16_t name = uint16_t(cpu->BP + NAMES_AT + slot * NAME_SLOT);
    call_native(cpu, native::fopen, MUSIC_SEG, 0x1728, {name, ss, gd::dg::str_song_mode, dg});
    const FarPtr file = result_far(cpu);
    if (is_null(file)) {
        if (own_file) {
            file_failed(ss, name);
            quit(cpu, MUSIC_SEG, 0x1736);
        }
        leave_frame(cpu);
        retf(cpu);
        return;
    }

    song_file_loaded(ss, name);
    const uint16_t sizes = uint16_t(cpu->BP + SIZES_AT);
    call_native(cpu, native::fread, MUSIC_SEG, 0x1750,
                {sizes, ss, 1, song_files::SIZE_TABLE_BYTES, file.off, file.seg});

    for (uint16_t n = 0; n < gd::SONG_COUNT; ++n) {
        const uint16_t size = mem_read16(ss, uint16_t(sizes + 2 * n));
        if (mem_read8(fs, uint16_t(gd::fd::song_needed + n)) == 0) {
            call_native(cpu, native::fseek, MUSIC_SEG, 0x1780, {file.off, file.seg, size, 0, 1});
        } else {
            call_native(cpu, native::fmalloc, MUSIC_SEG, 0x179A, {size});
            const FarPtr block = result_far(cpu);
            write_far(fs, uint16_t(gd::fd::song_data + 4 * n), block);
            if (is_null(block)) {
                char what[32];
                std::snprintf(what, sizeof what, "song %u (%u bytes)", unsigned(n), unsigned(size));
                memory_failed(ss, name, what);
                quit(cpu, MUSIC_SEG, 0x17B6);
                leave_frame(cpu);
                retf(cpu);
                return;
            }
            call_native(cpu, native::fread, MUSIC_SEG, 0x17D8, {block.off, block.seg, size, 1, file.off, file.seg});
            for (uint16_t i = 0; i < size; ++i) {
                mem_write8(block.seg, uint16_t(block.off + i),
                           mem_read8(block.seg, uint16_t(block.off + i)) ^ song_files::SONG_SCRAMBLE_BYTE);
                back_edge(cpu, image_address(MUSIC_SEG, 0x1812));
            }
        }
        back_edge(cpu, image_address(MUSIC_SEG, 0x1820));
    }

    call_native(cpu, native::fclose, MUSIC_SEG, 0x1834, {file.off, file.seg});
    leave_frame(cpu);
    retf(cpu);
}
