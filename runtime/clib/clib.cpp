/*
 * Runs the DOS program's C library calls as host code. A native reads its arguments from the guest
 * stack, works on guest memory, host files or the emulated ports, leaves a result in AX or DX:AX
 * and finally pops the return address. clib_register enters the table of natives in the far
 * registry, through which guest calls reach them. Open files live in host slots, while the guest
 * holds far pointers to matching records in a guest memory block. clib_files_reset must have
 * allocated that block before fopen can succeed.
 */
#include "runtime/clib/clib.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "image/game_data.h"
#include "runtime/calls/calls.h"
#include "runtime/calls/native_entries.h"
#include "runtime/dos/dos.h"
#include "runtime/dos/dos_alloc.h"
#include "runtime/host/exit.h"
#include "runtime/host/host_file.h"
#include "runtime/memory/memory.h"
#include "runtime/pc/bios.h"
#include "runtime/pc/ports.h"

namespace {

constexpr uint16_t FILE_BLOCK_BYTES = CLIB_FILES * CLIB_FILE_RECORD;
constexpr uint32_t ONE_SEGMENT = 0x10000;  // bound of the scans of unterminated strings

// Segment of the guest block of FILE records, 0 while there is none. Record i belongs to files[i]
// and file_names[i].
uint16_t file_block = 0;
HostFile files[CLIB_FILES];
char file_names[CLIB_FILES][DOS_NAME_MAX + 1];  // the DOS name each file was opened by

uint16_t arg(const CpuState* cpu, int n) { return clib_arg16(cpu, n); }
uint32_t arg32(const CpuState* cpu, int n) { return arg(cpu, n) | uint32_t(arg(cpu, n + 1)) << 16; }

// Removes the return address (and, for the long arithmetic, the arguments).
void ret(CpuState* cpu, uint16_t arg_bytes = 0) { cpu->SP = uint16_t(cpu->SP + 4 + arg_bytes); }
// Returns a 32-bit value in DX:AX. Arguments are addressed from SP, so they must be read before
// this moves it.
void ret32(CpuState* cpu, uint32_t value, uint16_t arg_bytes = 0) {
    cpu->AX = uint16_t(value);
    cpu->DX = uint16_t(value >> 16);
    ret(cpu, arg_bytes);
}

// The slot of a FILE pointer, or -1 when it names no open file.
int file_slot(uint16_t off, uint16_t seg) {
    // A valid FILE pointer is file_block : slot * CLIB_FILE_RECORD. An offset inside a record or
    // past the last one is refused, which keeps the slot a valid index for the callers.
    if (file_block == 0 || seg != file_block || off % CLIB_FILE_RECORD || off >= FILE_BLOCK_BYTES) return -1;
    int slot = off / CLIB_FILE_RECORD;
    return files[slot].fp ? slot : -1;
}

uint16_t record_of(int slot) { return uint16_t(slot * CLIB_FILE_RECORD); }

void clear_record(int slot) {
    for (uint16_t i = 0; i < CLIB_FILE_RECORD; ++i) mem_write8(file_block, uint16_t(record_of(slot) + i), 0);
}

uint16_t dgroup() { return uint16_t(load_segment + gd::DGROUP_REL); }

// ---- files ------------------------------------------------------------------

void n_exit(CpuState* cpu) {
    int status = int16_t(arg(cpu, 0));
    std::fflush(stdout);
    if (dos_exit_hook) dos_exit_hook(status);
    std::exit(status);
}

void n_fopen(CpuState* cpu) {
    char name[DOS_NAME_MAX + 1], mode[16];
    guest_string(arg(cpu, 1), arg(cpu, 0), name, sizeof name);
    guest_string(arg(cpu, 3), arg(cpu, 2), mode, sizeof mode);
    const bool writes = std::strpbrk(mode, "wa") != nullptr;
    int slot = 0;
    while (slot < CLIB_FILES && files[slot].fp) ++slot;
    char host_mode[8];
    size_t n = 0;
    // "rt" becomes "rb" and "r+" becomes "r+b": the text flag is dropped, so bytes pass
    // untranslated. At most 5 characters are kept, which fit host_mode together with the b and the
    // terminator.
    for (const char* m = mode; *m && n < 5; ++m)
        if (std::strchr("rwa+", *m)) host_mode[n++] = *m;
    host_mode[n++] = 'b';
    host_mode[n] = 0;
    // The slot is tested first, since files[CLIB_FILES] lies past the array. The guest gets a null
    // pointer for any of the three failures.
    if (slot == CLIB_FILES || file_block == 0 || !dos_file_open(&files[slot], name, host_mode)) {
        ret32(cpu, 0);
        return;
    }
    clear_record(slot);
    std::memcpy(file_names[slot], name, sizeof name);
    uint8_t flags = std::strchr(mode, '+')
                        ? 3
                        : uint8_t((writes ? CLIB_FILE_WRITE : 0) | (std::strchr(mode, 'r') ? CLIB_FILE_READ : 0));
    mem_write8(file_block, uint16_t(record_of(slot) + CLIB_FILE_FLAGS), flags);
    mem_write8(file_block, uint16_t(record_of(slot) + CLIB_FILE_HANDLE), uint8_t(slot + DOS_FIRST_HANDLE));
    ret32(cpu, uint32_t(file_block) << 16 | record_of(slot));
}

void n_fclose(CpuState* cpu) {
    int slot = file_slot(arg(cpu, 0), arg(cpu, 1));
    if (slot < 0) {
        cpu->AX = 0xFFFF;
    } else {
        // A replacement that could not be put in place is a failed close,
        // remembered with its reason.
        cpu->AX = 0;
        if (host_file_close(&files[slot]) != 0) {
            dos_file_close_failed(file_names[slot], errno);
            cpu->AX = 0xFFFF;
        }
        clear_record(slot);
    }
    ret(cpu);
}

// The arguments of fread and fwrite: buffer (far), item size, item count,
// FILE (far).
struct Transfer {
    uint16_t buf_off, buf_seg, size;
    uint32_t total;
    int slot;
    // False when nothing moves (an invalid FILE or a size of 0).
    bool read_args(const CpuState* cpu) {
        buf_off = arg(cpu, 0), buf_seg = arg(cpu, 1), size = arg(cpu, 2);
        total = uint32_t(size) * arg(cpu, 3);
        slot = file_slot(arg(cpu, 4), arg(cpu, 5));
        return slot >= 0 && size != 0;
    }
};

void n_fread(CpuState* cpu) {
    Transfer t;
    cpu->AX = 0;
    if (t.read_args(cpu)) {
        uint32_t done = 0;
        uint8_t piece[4096];
        host_file_prepare(&files[t.slot], HOST_IO_READ);
        while (done < t.total) {
            size_t want = std::min<uint32_t>(sizeof piece, t.total - done);
            size_t got = std::fread(piece, 1, want, files[t.slot].fp);
            mem_store(t.buf_seg, uint16_t(t.buf_off + done), piece, uint32_t(got));
            done += uint32_t(got);
            // A short piece ends the transfer. feof tells the end of the file from an error, and
            // only the former reports the missing byte count to dos_file_read_short.
            if (got < want) {
                const bool at_end = std::feof(files[t.slot].fp) != 0;
                clib_file_set_flags(t.slot, at_end ? CLIB_FILE_EOF : CLIB_FILE_ERROR, 0);
                if (at_end) dos_file_read_short(&files[t.slot], t.total - done);
                break;
            }
        }
        // Counts whole items: 30 bytes read for 10 items of 4 give 7, though the 2 odd bytes are
        // stored in the buffer too.
        cpu->AX = uint16_t(done / t.size);
    }
    ret(cpu);
}

void n_fwrite(CpuState* cpu) {
    Transfer t;
    cpu->AX = 0;
    if (t.read_args(cpu)) {
        uint32_t done = 0;
        host_file_prepare(&files[t.slot], HOST_IO_WRITE);
        for (; done < t.total; ++done) {
            // The break skips ++done, so the refused byte is not counted. errno is saved before
            // any other call can change it.
            if (std::fputc(mem_read8(t.buf_seg, uint16_t(t.buf_off + done)), files[t.slot].fp) == EOF) {
                files[t.slot].failed = true;
                files[t.slot].error = errno;
                clib_file_set_flags(t.slot, CLIB_FILE_ERROR, 0);
                break;
            }
        }
        cpu->AX = uint16_t(done / t.size);
    }
    ret(cpu);
}

void n_fseek(CpuState* cpu) {
    const int slot = file_slot(arg(cpu, 0), arg(cpu, 1));
    const long offset = int32_t(arg32(cpu, 2));
    const uint16_t origin = arg(cpu, 4);
    cpu->AX = 0xFFFF;
    if (slot >= 0 && origin <= 2) {
        static const int origins[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
        if (std::fseek(files[slot].fp, offset, origins[origin]) == 0) {
            // After a seek, C allows either a read or a write on an update stream, so no direction
            // is remembered.
            files[slot].last_io = HOST_IO_NONE;
            clib_file_set_flags(slot, 0, CLIB_FILE_EOF);
            cpu->AX = 0;
        }
    }
    ret(cpu);
}

void n_puts(CpuState* cpu) {
    char text[512];
    guest_string(arg(cpu, 1), arg(cpu, 0), text, sizeof text);
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    cpu->AX = 0;
    ret(cpu);
}

void n_dos_findfirst(CpuState* cpu) {
    char name[DOS_NAME_MAX + 1], path[DOS_GAME_DIR_MAX + 1];
    guest_string(arg(cpu, 1), arg(cpu, 0), name, sizeof name);
    const uint16_t rec_off = arg(cpu, 3), rec_seg = arg(cpu, 4);
    long long size = 0;
    if (dos_path_to_host(name, path, sizeof path) != 0 || !dos_file_size(name, &size)) {
        cpu->AX = 2;
        ret(cpu);
        return;
    }
    // The DOS find record has 43 bytes: attribute at 21 (0x20 is archive), time and date at 22 and
    // 24, which stay 0, size at 26 and name at 30.
    for (uint16_t i = 0; i < 43; ++i) mem_write8(rec_seg, uint16_t(rec_off + i), 0);
    mem_write8(rec_seg, uint16_t(rec_off + 21), 0x20);
    mem_write32(rec_seg, uint16_t(rec_off + 26), uint32_t(size));
    const char* base = std::strrchr(path, '/');
    base = base ? base + 1 : path;
    // An 8.3 name has at most 12 characters, so byte 42 of the record stays 0 and ends the string.
    for (uint16_t i = 0; i < 12 && base[i]; ++i) {
        char c = base[i];
        mem_write8(rec_seg, uint16_t(rec_off + 30 + i), uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c));
    }
    cpu->AX = 0;
    ret(cpu);
}

// ---- memory and strings -------------------------------------------------------

void n_fmalloc(CpuState* cpu) {
    uint16_t size = arg(cpu, 0);
    // A size of 0 asks for 1 byte and so still gets a block of its own. The pointer is segment:0,
    // and a failed allocation, segment 0, becomes the null pointer.
    ret32(cpu, uint32_t(dos_alloc(size ? size : 1)) << 16);
}

void n_ffree(CpuState* cpu) {
    // n_fmalloc hands out offset 0 only, so null and pointers into a block are ignored.
    if (arg(cpu, 0) == 0 && arg(cpu, 1) != 0) dos_free(arg(cpu, 1));
    ret(cpu);
}

void n_fmsize(CpuState* cpu) {
    cpu->AX = uint16_t(dos_block_bytes(arg(cpu, 1)));
    ret(cpu);
}

void n_fstrcpy(CpuState* cpu) {
    const uint16_t d_off = arg(cpu, 0), d_seg = arg(cpu, 1), s_off = arg(cpu, 2), s_seg = arg(cpu, 3);
    // The terminator is copied before the test. An unterminated source stops after 65,536 bytes,
    // when the offsets have gone once round their segments.
    for (uint32_t i = 0; i < ONE_SEGMENT; ++i) {
        uint8_t c = mem_read8(s_seg, uint16_t(s_off + i));
        mem_write8(d_seg, uint16_t(d_off + i), c);
        if (c == 0) break;
    }
    ret32(cpu, uint32_t(d_seg) << 16 | d_off);
}

void n_fstrlen(CpuState* cpu) {
    const uint16_t off = arg(cpu, 0), seg = arg(cpu, 1);
    // Stops at 65,535 so that the length fits AX.
    uint32_t n = 0;
    while (n < ONE_SEGMENT - 1 && mem_read8(seg, uint16_t(off + n)) != 0) ++n;
    cpu->AX = uint16_t(n);
    ret(cpu);
}

void n_fmemmove(CpuState* cpu) {
    const uint16_t d_off = arg(cpu, 0), d_seg = arg(cpu, 1), s_off = arg(cpu, 2), s_seg = arg(cpu, 3);
    const uint16_t count = arg(cpu, 4);
    // Linear addresses are compared because one byte has many names: 1000:0010 and 1001:0000 are
    // both 10010. With the destination higher, copying from the end reads overlapped source bytes
    // before they are overwritten.
    if (linear(d_seg, d_off) > linear(s_seg, s_off)) {
        for (uint32_t i = count; i-- > 0;)
            mem_write8(d_seg, uint16_t(d_off + i), mem_read8(s_seg, uint16_t(s_off + i)));
    } else {
        for (uint32_t i = 0; i < count; ++i)
            mem_write8(d_seg, uint16_t(d_off + i), mem_read8(s_seg, uint16_t(s_off + i)));
    }
    ret32(cpu, uint32_t(d_seg) << 16 | d_off);
}

void n_fmemcpy(CpuState* cpu) {
    const uint16_t d_off = arg(cpu, 0), d_seg = arg(cpu, 1), s_off = arg(cpu, 2), s_seg = arg(cpu, 3);
    for (uint32_t i = 0; i < arg(cpu, 4); ++i)
        mem_write8(d_seg, uint16_t(d_off + i), mem_read8(s_seg, uint16_t(s_off + i)));
    ret32(cpu, uint32_t(d_seg) << 16 | d_off);
}

void n_fmemset(CpuState* cpu) {
    const uint16_t d_off = arg(cpu, 0), d_seg = arg(cpu, 1);
    const uint8_t value = uint8_t(arg(cpu, 2));
    mem_fill(d_seg, d_off, value, arg(cpu, 3));  // the count read once, as REP STOSB takes CX
    ret32(cpu, uint32_t(d_seg) << 16 | d_off);
}

void n_sprintf(CpuState* cpu) {
    // The far buffer and format pointers take 8 bytes after the 4-byte return address, so the
    // values to format start at SP + 12.
    cpu->AX = uint16_t(
        clib_sprintf_format(arg(cpu, 1), arg(cpu, 0), arg(cpu, 3), arg(cpu, 2), cpu->SS, uint16_t(cpu->SP + 12)));
    ret(cpu);
}

void n_dos_allocmem(CpuState* cpu) {
    const uint16_t seg = dos_alloc(uint32_t(arg(cpu, 0)) * 16);
    // The caller's word receives the new segment or, on failure, what dos_largest_free reports. AX
    // is then 8, the DOS code for insufficient memory.
    mem_write16(arg(cpu, 2), arg(cpu, 1), seg ? seg : dos_largest_free());
    cpu->AX = seg ? 0 : 8;
    ret(cpu);
}

// ---- arithmetic and rand ------------------------------------------------------

void n_abs(CpuState* cpu) {
    int16_t n = int16_t(arg(cpu, 0));
    // -32768 negates to 32768 in int and is stored as 8000h, so it comes back as -32768.
    cpu->AX = uint16_t(n < 0 ? -n : n);
    ret(cpu);
}

void n_rand(CpuState* cpu) {
    // The seed lives in guest memory, where it lasts between calls. From seed 1 the new seed is
    // 2745024, whose upper word, 41, is the result.
    uint32_t seed = mem_read32(dgroup(), gd::dg::rand_seed) * 214013u + 2531011u;
    mem_write32(dgroup(), gd::dg::rand_seed, seed);
    cpu->DX = uint16_t(seed >> 16);
    cpu->AX = cpu->DX & 0x7FFF;
    ret(cpu);
}

// Truncates toward zero: -7 / 2 gives -3. A divisor of 0 yields 0 with a message instead of a host
// trap. Divisor -1 goes through unsigned negation, because 80000000h / -1 overflows a host int;
// here it wraps back to 80000000h.
void n_aFldiv(CpuState* cpu) {
    const int32_t a = int32_t(arg32(cpu, 0)), b = int32_t(arg32(cpu, 2));
    int32_t q = 0;
    if (b == 0)
        std::fputs("_aFldiv: divide by zero\n", stderr);
    else
        q = (b == -1) ? int32_t(0u - uint32_t(a)) : a / b;
    ret32(cpu, uint32_t(q), 8);
}

void n_aFlrem(CpuState* cpu) {
    const int32_t a = int32_t(arg32(cpu, 0)), b = int32_t(arg32(cpu, 2));
    // Stays 0 for a divisor of -1, which is the true remainder and avoids the overflow of
    // 80000000h % -1.
    int32_t r = 0;
    if (b == 0)
        std::fputs("_aFlrem: divide by zero\n", stderr);
    else if (b != -1)
        r = a % b;
    ret32(cpu, uint32_t(r), 8);
}

void n_aFlmul(CpuState* cpu) { ret32(cpu, arg32(cpu, 0) * arg32(cpu, 2), 8); }

void n_aFlshl(CpuState* cpu) {
    const uint32_t v = uint32_t(cpu->DX) << 16 | cpu->AX;
    const unsigned count = cpu->CX & 0xFF;
    // C++ leaves shifts of 32 or more undefined, so they are answered with 0 here.
    const uint32_t r = count >= 32 ? 0 : v << count;
    cpu->CX = 0;
    ret32(cpu, r);
}

void n_aFlshr(CpuState* cpu) {
    const int32_t v = int32_t(uint32_t(cpu->DX) << 16 | cpu->AX);
    const unsigned count = cpu->CX & 0xFF;
    // The sign fills from the left: -8 shifted by 1 gives -4. Counts above 31 act as 31 and leave
    // 0 or -1.
    const int32_t r = v >> (count >= 32 ? 31 : count);
    cpu->CX = 0;
    ret32(cpu, uint32_t(r));
}

// ---- ports, vectors and interrupts --------------------------------------------

void n_inp(CpuState* cpu) {
    cpu->AX = port_in8(arg(cpu, 0));
    ret(cpu);
}

void n_outp(CpuState* cpu) {
    const uint8_t value = uint8_t(arg(cpu, 1));
    port_out8(arg(cpu, 0), value);
    cpu->AX = value;
    ret(cpu);
}

void n_dos_getvect(CpuState* cpu) {
    // Vectors take 4 bytes each from 0000:0000, so vector 8 is at 0020. Its offset word returns in
    // AX and its segment in DX.
    const uint16_t entry = uint16_t((arg(cpu, 0) & 0xFF) * 4);
    ret32(cpu, mem_read32(0, entry));
}

void n_dos_setvect(CpuState* cpu) {
    const uint16_t entry = uint16_t((arg(cpu, 0) & 0xFF) * 4);
    mem_write16(0, entry, arg(cpu, 1));
    mem_write16(0, uint16_t(entry + 2), arg(cpu, 2));
    ret(cpu);
}

void n_disable(CpuState* cpu) {
    cpu->IF = 0;
    ret(cpu);
}

void n_enable(CpuState* cpu) {
    cpu->IF = 1;
    ret(cpu);
}

// Called from an interrupt routine whose prologue pushed AX CX DX BX SP BP
// SI DI DS ES and set BP = SP: restores the interrupted registers and
// passes the interrupt on to the handler, whose IRET ends the interrupt.
void n_chain_intr(CpuState* cpu) {
    const uint16_t h_off = arg(cpu, 0), h_seg = arg(cpu, 1);
    const uint16_t ss = cpu->SS, bp = cpu->BP;
    auto frame = [&](int at) { return mem_read16(ss, uint16_t(bp + at)); };
    // BP + 0 holds ES, pushed last, and BP + 18 holds AX, pushed first. The word at 10 is the
    // pushed SP, which is not needed.
    cpu->ES = frame(0);
    cpu->DS = frame(2);
    cpu->DI = frame(4);
    cpu->SI = frame(6);
    cpu->BX = frame(12);
    cpu->DX = frame(14);
    cpu->CX = frame(16);
    cpu->AX = frame(18);
    cpu->BP = frame(8);
    // Drops the ten saved words, so SP points at the interrupted IP, CS and FLAGS that an IRET
    // removes.
    cpu->SP = uint16_t(bp + 20);
    if (GuestRoutine handler = far_resolve(h_seg, h_off)) {
        const uint16_t saved_cs = cpu->CS;
        cpu->CS = h_seg;
        run_interrupt_handler(cpu, handler);
        cpu->CS = saved_cs;
    } else {
        // The BIOS timer tick that the vector normally leads to.
        mem_write32(BIOS_DATA_SEG, BIOS_TICKS_OFF, mem_read32(BIOS_DATA_SEG, BIOS_TICKS_OFF) + 1);
        // Does the work of an IRET by hand: FLAGS lies above IP and CS, and 6 bytes are popped.
        // Only IF (bit 9) and DF (bit 10) are taken from it.
        const uint16_t flags = mem_read16(cpu->SS, uint16_t(cpu->SP + 4));
        cpu->SP = uint16_t(cpu->SP + 6);
        cpu->IF = (flags >> 9) & 1;
        cpu->DF = (flags >> 10) & 1;
    }
    // The handler run above has given back its depth, so the innermost jump point is that of the
    // routine that called here. The jump ends that routine, and nothing after its chain call runs.
    if (interrupt_depth() > 0) interrupt_unwind(cpu);
    ret(cpu);
}

}  // namespace

const ClibNative clib_natives[33] = {
    {native::exit_.off, n_exit, "exit"},
    {native::fclose.off, n_fclose, "fclose"},
    {native::fopen.off, n_fopen, "fopen"},
    {native::fread.off, n_fread, "fread"},
    {native::fwrite.off, n_fwrite, "fwrite"},
    {native::puts.off, n_puts, "puts"},
    {native::fmalloc.off, n_fmalloc, "_fmalloc"},
    {native::ffree.off, n_ffree, "_ffree"},
    {native::fmsize.off, n_fmsize, "_fmsize"},
    {native::fstrcpy.off, n_fstrcpy, "_fstrcpy"},
    {native::fstrlen.off, n_fstrlen, "_fstrlen"},
    {native::fseek.off, n_fseek, "fseek"},
    {native::sprintf.off, n_sprintf, "sprintf"},
    {native::inp.off, n_inp, "inp"},
    {native::outp.off, n_outp, "outp"},
    {native::fmemmove.off, n_fmemmove, "_fmemmove"},
    {native::fmemset.off, n_fmemset, "_fmemset"},
    {native::abs.off, n_abs, "abs"},
    {native::rand.off, n_rand, "rand"},
    {native::dos_allocmem.off, n_dos_allocmem, "_dos_allocmem"},
    {native::chain_intr.off, n_chain_intr, "_chain_intr"},
    {native::dos_getvect.off, n_dos_getvect, "_dos_getvect"},
    {native::dos_findfirst.off, n_dos_findfirst, "_dos_findfirst"},
    {native::dos_setvect.off, n_dos_setvect, "_dos_setvect"},
    {native::disable.off, n_disable, "_disable"},
    {native::enable.off, n_enable, "_enable"},
    {native::aFldiv.off, n_aFldiv, "_aFldiv"},
    {native::aFlmul.off, n_aFlmul, "_aFlmul"},
    {native::aFlrem.off, n_aFlrem, "_aFlrem"},
    {native::aFlshl.off, n_aFlshl, "_aFlshl"},
    {native::aFlshr.off, n_aFlshr, "_aFlshr"},
    {native::fmemcpy.off, n_fmemcpy, "_fmemcpy"},
    {native::fmemset2.off, n_fmemset, "_fmemset2"},
};

uint16_t clib_arg16(const CpuState* cpu, int n) { return mem_read16(cpu->SS, uint16_t(cpu->SP + 4 + 2 * n)); }

// Bits are cleared first, so one named in both masks ends up set. The slot must be valid and the
// file block allocated.
void clib_file_set_flags(int slot, uint8_t set, uint8_t clear) {
    const uint16_t at = uint16_t(record_of(slot) + CLIB_FILE_FLAGS);
    mem_write8(file_block, at, uint8_t((mem_read8(file_block, at) & ~clear) | set));
}

void clib_register() {
    // far_register keeps the first entry for an address, so a routine registered there earlier
    // stays in force.
    for (const ClibNative& n : clib_natives) far_register_native(gd::CLIB_REL, n.entry, n.native, n.name);
}

void clib_files_reset() {
    for (HostFile& f : files)
        if (f.fp) host_file_close(&f);
    file_block = dos_alloc(FILE_BLOCK_BYTES);
    // When the allocation fails, file_block is 0 and n_fopen refuses to open anything. The loop
    // must not run then, since segment 0 holds the interrupt vectors.
    for (uint16_t i = 0; file_block && i < FILE_BLOCK_BYTES; ++i) mem_write8(file_block, i, 0);
}

uint16_t clib_file_block() { return file_block; }
