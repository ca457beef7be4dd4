/*
 * Replaces the C library routines that guest code calls with host versions a test can watch and
 * make fail. Each double reads its arguments from the emulated stack, logs itself in the shared
 * clib, works on host files, the DOS arena or guest memory, then leaves its result in AX or DX:AX
 * and drops the return address. install_clib_doubles comes first, because it discards the previous
 * test's log and open files and restarts the arena before registering the doubles. Tests then call
 * guest code and inspect clib directly or through call_names and count_calls.
 */
#include "clib_doubles.h"

#include <strings.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>

#include "game/services/native_entries.h"
#include "runtime/dos/dos_alloc.h"
#include "runtime/host/exit.h"
#include "runtime/pc/ports.h"

ClibDoubles clib;

namespace {

// Segment of the made-up FILE pointers: slot n reaches the guest as 9F00:n*16, so slot 3 is
// 9F00:0030. The guest only passes the value back, and file_of turns it into a host file again.
constexpr uint16_t FILE_SEG = 0x9F00;
FILE* slots[20];

// Argument word n of a far call. The return offset and segment lie at SS:SP, so word 0 is at SP+4
// and word 2 at SP+8. This holds only until SP moves, so arguments must be read before ret.
uint16_t a(const CpuState* cpu, int n) { return mem_read16(cpu->SS, uint16_t(cpu->SP + 4 + 2 * n)); }
uint32_t a32(const CpuState* cpu, int n) { return a(cpu, n) | uint32_t(a(cpu, n + 1)) << 16; }

// Keeps at most six words; entries beyond nargs stay zero.
void log_call(const CpuState* cpu, const char* name, int nargs) {
    NativeCall c{name, {}};
    for (int i = 0; i < nargs && i < 6; ++i) c.args[i] = a(cpu, i);
    clib.calls.push_back(c);
}

// Drops only the four-byte return address. The arguments stay on the stack for the caller to
// remove, unlike in long_op.
void ret(CpuState* cpu) { cpu->SP = uint16_t(cpu->SP + 4); }
void ret_far(CpuState* cpu, uint16_t seg, uint16_t off) {
    cpu->DX = seg;
    cpu->AX = off;
    ret(cpu);
}

// Stops at the terminator or after 260 characters, so an unterminated string cannot loop forever.
std::string guest_string(uint16_t seg, uint16_t off) {
    std::string s;
    for (uint8_t c; (c = mem_read8(seg, off)) != 0 && s.size() < 260; ++off) s += char(c);
    return s;
}

std::string resolve(const std::string& name) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(clib.folder, ec))
        if (strcasecmp(e.path().filename().string().c_str(), name.c_str()) == 0) return e.path().string();
    // No match: the name is used as given, which is the path a file about to be created needs.
    return clib.folder + "/" + name;
}

FILE* file_of(const CpuState* cpu, int n) {
    // Rejects null and anything d_fopen did not hand out: 9F00:0014 fails the multiple-of-16 test,
    // 9F00:0140 would be slot 20. A closed slot also yields null.
    if (a(cpu, n + 1) != FILE_SEG || a(cpu, n) % 16 || a(cpu, n) / 16 >= 20) return nullptr;
    return slots[a(cpu, n) / 16];
}

void d_fopen(CpuState* cpu) {
    log_call(cpu, "fopen", 4);
    std::string name = guest_string(a(cpu, 1), a(cpu, 0)), mode = guest_string(a(cpu, 3), a(cpu, 2));
    int slot = 0;
    while (slot < 20 && slots[slot]) ++slot;
    // Files are opened in binary, so the guest sees the bytes unchanged. With all 20 slots taken
    // nothing is opened and the guest gets a null pointer.
    FILE* f = slot < 20 ? std::fopen(resolve(name).c_str(), mode.find('w') != std::string::npos ? "wb" : "rb")
                        : nullptr;
    if (!f) return ret_far(cpu, 0, 0);
    slots[slot] = f;
    ret_far(cpu, FILE_SEG, uint16_t(slot * 16));
}

void d_fclose(CpuState* cpu) {
    log_call(cpu, "fclose", 2);
    FILE* f = file_of(cpu, 0);
    if (f) {
        std::fclose(f);
        slots[a(cpu, 0) / 16] = nullptr;
    }
    cpu->AX = f ? 0 : 0xFFFF;
    ret(cpu);
}

void d_fread(CpuState* cpu) {
    log_call(cpu, "fread", 6);
    FILE* f = file_of(cpu, 4);
    uint16_t size = a(cpu, 2);
    uint32_t total = uint32_t(size) * a(cpu, 3), got = 0;
    // The count is tested before fgetc, so no byte beyond the request is consumed from the file.
    for (int c; f && got < total && (c = std::fgetc(f)) != EOF; ++got)
        mem_write8(a(cpu, 1), uint16_t(a(cpu, 0) + got), uint8_t(c));
    // Counts whole items: 10 bytes read with size 4 give 2. A zero size returns 0 instead of
    // dividing by it.
    cpu->AX = uint16_t(size ? got / size : 0);
    ret(cpu);
}

void d_fwrite(CpuState* cpu) {
    log_call(cpu, "fwrite", 6);
    FILE* f = file_of(cpu, 4);
    uint16_t size = a(cpu, 2);
    uint32_t total = uint32_t(size) * a(cpu, 3), put = 0;
    for (; f && put < total; ++put) std::fputc(mem_read8(a(cpu, 1), uint16_t(a(cpu, 0) + put)), f);
    cpu->AX = uint16_t(size ? put / size : 0);
    ret(cpu);
}

void d_fseek(CpuState* cpu) {
    log_call(cpu, "fseek", 5);
    FILE* f = file_of(cpu, 0);
    int origin = a(cpu, 4);
    // The offset is signed: the words FFFE, FFFF mean two bytes back.
    bool ok = f && std::fseek(f, long(int32_t(a32(cpu, 2))), origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END) == 0;
    cpu->AX = ok ? 0 : 0xFFFF;
    ret(cpu);
}

void d_puts(CpuState* cpu) {
    log_call(cpu, "puts", 2);
    clib.out += guest_string(a(cpu, 1), a(cpu, 0)) + "\n";
    cpu->AX = 0;
    ret(cpu);
}

void d_exit(CpuState* cpu) {
    log_call(cpu, "exit", 1);
    exit_to_main(int16_t(a(cpu, 0)));
}

void d_fmalloc(CpuState* cpu) {
    log_call(cpu, "_fmalloc", 1);
    // With a value of 2, two calls succeed and all later ones return null; a negative value never
    // counts down.
    if (clib.fmalloc_fail_after == 0) return ret_far(cpu, 0, 0);
    if (clib.fmalloc_fail_after > 0) --clib.fmalloc_fail_after;
    uint16_t seg = dos_alloc(a(cpu, 0) ? a(cpu, 0) : 1);
    ret_far(cpu, seg, 0);
}

void d_ffree(CpuState* cpu) {
    log_call(cpu, "_ffree", 2);
    // d_fmalloc hands out blocks at offset 0, so only such pointers are freed. A null pointer is
    // logged as a call but does not enter clib.freed.
    if (a(cpu, 0) == 0 && a(cpu, 1) != 0) {
        clib.freed.push_back(a(cpu, 1));
        dos_free(a(cpu, 1));
    }
    ret(cpu);
}

void d_fmsize(CpuState* cpu) {
    log_call(cpu, "_fmsize", 2);
    cpu->AX = uint16_t(dos_block_bytes(a(cpu, 1)));
    ret(cpu);
}

void d_fstrcpy(CpuState* cpu) {
    log_call(cpu, "_fstrcpy", 4);
    uint16_t i = 0;
    uint8_t c;
    // The test comes after the write, so the terminator is copied too.
    do {
        c = mem_read8(a(cpu, 3), uint16_t(a(cpu, 2) + i));
        mem_write8(a(cpu, 1), uint16_t(a(cpu, 0) + i), c);
        ++i;
    } while (c);
    ret_far(cpu, a(cpu, 1), a(cpu, 0));
}

void d_fstrlen(CpuState* cpu) {
    log_call(cpu, "_fstrlen", 2);
    uint16_t n = 0;
    while (mem_read8(a(cpu, 1), uint16_t(a(cpu, 0) + n))) ++n;
    cpu->AX = n;
    ret(cpu);
}

void d_fmemmove(CpuState* cpu) {
    log_call(cpu, "_fmemmove", 5);
    uint16_t n = a(cpu, 4);
    // Copying through a buffer keeps overlapping ranges intact. The count is one word, at most
    // 65,535, so it fits.
    uint8_t tmp[65536];
    for (uint32_t i = 0; i < n; ++i) tmp[i] = mem_read8(a(cpu, 3), uint16_t(a(cpu, 2) + i));
    for (uint32_t i = 0; i < n; ++i) mem_write8(a(cpu, 1), uint16_t(a(cpu, 0) + i), tmp[i]);
    ret_far(cpu, a(cpu, 1), a(cpu, 0));
}

void d_fmemset(CpuState* cpu) {
    log_call(cpu, "_fmemset", 4);
    for (uint32_t i = 0; i < a(cpu, 3); ++i) mem_write8(a(cpu, 1), uint16_t(a(cpu, 0) + i), uint8_t(a(cpu, 2)));
    ret_far(cpu, a(cpu, 1), a(cpu, 0));
}

void d_dos_allocmem(CpuState* cpu) {
    log_call(cpu, "_dos_allocmem", 3);
    // The request is in paragraphs; widening first keeps 0x1000 paragraphs as 65,536 bytes rather
    // than 0.
    uint16_t seg = clib.allocmem_fails ? 0 : dos_alloc(uint32_t(a(cpu, 0)) * 16);
    // As DOS does, a failure stores the largest free size where the segment would have gone, and
    // returns error 8, insufficient memory.
    mem_write16(a(cpu, 2), a(cpu, 1), seg ? seg : dos_largest_free());
    cpu->AX = seg ? 0 : 8;
    ret(cpu);
}

void d_outp(CpuState* cpu) {
    log_call(cpu, "outp", 2);
    port_out8(a(cpu, 0), uint8_t(a(cpu, 1)));
    cpu->AX = a(cpu, 1) & 0xFF;
    ret(cpu);
}

void d_getvect(CpuState* cpu) {
    log_call(cpu, "_dos_getvect", 1);
    uint16_t n = a(cpu, 0) & 0xFF;
    // Vector n is a far pointer at 0000:n*4, offset first: vector 8 has its offset at 0x20 and its
    // segment at 0x22.
    ret_far(cpu, mem_read16(0, uint16_t(n * 4 + 2)), mem_read16(0, uint16_t(n * 4)));
}

void d_setvect(CpuState* cpu) {
    log_call(cpu, "_dos_setvect", 3);
    uint16_t n = a(cpu, 0) & 0xFF;
    mem_write16(0, uint16_t(n * 4), a(cpu, 1));
    mem_write16(0, uint16_t(n * 4 + 2), a(cpu, 2));
    ret(cpu);
}

// _chain_intr as the C library does it: the interrupted registers come
// back from the prologue frame at SS:BP, then the chained handler runs on
// the interrupt frame (a tick of the BIOS count when none is registered).
void d_chain_intr(CpuState* cpu) {
    log_call(cpu, "_chain_intr", 2);
    // Taken now, because the lines below overwrite BP, SP and the registers that locate the
    // arguments and the frame.
    uint16_t off = a(cpu, 0), seg = a(cpu, 1), bp = cpu->BP, ss = cpu->SS;
    cpu->ES = mem_read16(ss, bp);
    cpu->DS = mem_read16(ss, uint16_t(bp + 2));
    cpu->DI = mem_read16(ss, uint16_t(bp + 4));
    cpu->SI = mem_read16(ss, uint16_t(bp + 6));
    // The word at +10 is skipped: it is the saved SP, which is set from the frame's address below.
    cpu->BX = mem_read16(ss, uint16_t(bp + 12));
    cpu->DX = mem_read16(ss, uint16_t(bp + 14));
    cpu->CX = mem_read16(ss, uint16_t(bp + 16));
    cpu->AX = mem_read16(ss, uint16_t(bp + 18));
    cpu->BP = mem_read16(ss, uint16_t(bp + 8));
    // Past the ten saved words, SP points at the interrupt frame of IP, CS and flags.
    cpu->SP = uint16_t(bp + 20);
    if (GuestRoutine r = far_resolve(seg, off)) {
        uint16_t cs = cpu->CS;
        cpu->CS = seg;
        run_interrupt_handler(cpu, r);
        cpu->CS = cs;
    } else {
        // Acts as the BIOS handler: advances the tick count at 0040:006C, then returns from the
        // interrupt by skipping IP and CS and popping the flags.
        mem_write32(0x40, 0x6C, mem_read32(0x40, 0x6C) + 1);
        cpu->SP = uint16_t(cpu->SP + 4);
        set_flags_word(cpu, pop16(cpu));
    }
    if (interrupt_depth() > 0) interrupt_unwind(cpu);
    cpu->SP = uint16_t(cpu->SP + 4);
}

// Two 32-bit operands, low word first, with the result in DX:AX. These helpers remove their own
// arguments, so SP rises by 12: 4 for the return address and 8 for the operands. Working in 64
// bits lets 0x80000000 divided by -1 wrap to 0x80000000 instead of trapping on the host.
template <int64_t (*Op)(int64_t, int64_t)>
void long_op(CpuState* cpu, const char* name) {
    log_call(cpu, name, 4);
    uint32_t r = uint32_t(Op(int32_t(a32(cpu, 0)), int32_t(a32(cpu, 2))));
    cpu->AX = uint16_t(r);
    cpu->DX = uint16_t(r >> 16);
    cpu->SP = uint16_t(cpu->SP + 12);
}
// A zero divisor gives 0, so the host does not trap.
int64_t op_div(int64_t x, int64_t y) { return y ? x / y : 0; }
int64_t op_rem(int64_t x, int64_t y) { return y ? x % y : 0; }
int64_t op_mul(int64_t x, int64_t y) { return x * y; }
void d_aFldiv(CpuState* cpu) { long_op<op_div>(cpu, "_aFldiv"); }
void d_aFlrem(CpuState* cpu) { long_op<op_rem>(cpu, "_aFlrem"); }
void d_aFlmul(CpuState* cpu) { long_op<op_mul>(cpu, "_aFlmul"); }

}  // namespace

void install_clib_doubles(const std::string& folder) {
    // The slots live outside clib, so resetting clib below would not close these files.
    for (FILE*& f : slots)
        if (f) {
            std::fclose(f);
            f = nullptr;
        }
    clib = ClibDoubles{};
    clib.folder = folder;
    dos_heap_init(0x2600, 0xA000);
    const struct {
        native::Entry e;
        GuestRoutine r;
        const char* name;
    } table[] = {
        {native::fopen, d_fopen, "fopen"},       {native::fclose, d_fclose, "fclose"},
        {native::fread, d_fread, "fread"},       {native::fwrite, d_fwrite, "fwrite"},
        {native::fseek, d_fseek, "fseek"},       {native::puts, d_puts, "puts"},
        {native::exit_, d_exit, "exit"},         {native::fmalloc, d_fmalloc, "_fmalloc"},
        {native::ffree, d_ffree, "_ffree"},      {native::fmsize, d_fmsize, "_fmsize"},
        {native::fstrcpy, d_fstrcpy, "_fstrcpy"}, {native::fstrlen, d_fstrlen, "_fstrlen"},
        {native::fmemmove, d_fmemmove, "_fmemmove"}, {native::fmemset, d_fmemset, "_fmemset"},
        {native::fmemset2, d_fmemset, "_fmemset2"}, {native::dos_allocmem, d_dos_allocmem, "_dos_allocmem"},
        {native::outp, d_outp, "outp"},          {native::dos_getvect, d_getvect, "_dos_getvect"},
        {native::dos_setvect, d_setvect, "_dos_setvect"}, {native::chain_intr, d_chain_intr, "_chain_intr"},
        {native::aFldiv, d_aFldiv, "_aFldiv"},   {native::aFlrem, d_aFlrem, "_aFlrem"},
        {native::aFlmul, d_aFlmul, "_aFlmul"},
    };
    // Both memset entries share d_fmemset, so calls to either are logged as "_fmemset"; a search
    // for "_fmemset2" finds none.
    for (const auto& t : table) far_register_native(t.e.seg, t.e.off, t.r, t.name);
}

std::vector<std::string> call_names(const std::vector<std::string>& only) {
    std::vector<std::string> v;
    for (const NativeCall& c : clib.calls) {
        bool keep = only.empty();
        for (const std::string& o : only) keep = keep || o == c.name;
        if (keep) v.push_back(c.name);
    }
    return v;
}

int count_calls(const std::string& name) {
    int n = 0;
    for (const NativeCall& c : clib.calls) n += c.name == name;
    return n;
}

int run_until_exit(CpuState* cpu, uint16_t rel_seg, uint16_t off) {
    // The first pass runs the guest; a jump back to main_env arrives here with a nonzero value and
    // falls through to the exit code.
    if (setjmp(main_env) == 0) {
        call_guest(cpu, rel_seg, off);
        return -1;
    }
    return exit_code;
}
