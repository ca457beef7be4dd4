// Memory, strings, arithmetic, rand, ports, vectors and interrupt chaining.
#include <csetjmp>
#include <fstream>
#include <random>
#include <vector>

#include "clib_support.h"
#include "runtime/host/exit.h"
#include "runtime/pc/ports.h"

namespace {

// Calls the guest C library routines through their registered entry points and checks results in
// emulated registers and memory. Arguments go in as 16-bit words, with a far pointer passed as
// offset then segment, and 32-bit results are read back as DX:AX. The plain library tests share
// one emulated CPU and memory, so blocks, strings and register values left by one call carry over
// to the next within a test. The interrupt tests build their own stack frame and pass data to
// plain handler functions through globals, which must be set before the interrupt is delivered.
constexpr uint16_t SEG_A = 0x6000;

TEST_F(ClibTest, EveryEntryIsRegistered) {
    for (const ClibNative& n : clib_natives) {
        // The table holds image-relative positions, so the load segment is added first. A missing
        // entry has to stop the test at the next line, since the pointer is then dereferenced.
        const FarEntry* e = far_lookup(uint16_t(load_segment + gd::CLIB_REL), n.entry);
        ASSERT_NE(e, nullptr) << n.name;
        EXPECT_EQ(e->routine, n.native);
        EXPECT_STREQ(e->name, n.name);
        EXPECT_EQ(e->flags, 0u);
    }
    // Two offsets in the library segment lead to the same routine, so a call through either one
    // must resolve alike.
    EXPECT_EQ(far_resolve(uint16_t(load_segment + gd::CLIB_REL), 0x24CE),
              far_resolve(uint16_t(load_segment + gd::CLIB_REL), 0x2148));
}

// Follows one arena through allocation, release, reuse and exhaustion. The steps depend on each
// other: later segments are predicted from where earlier blocks were placed.
TEST_F(ClibTest, ArenaBlocks) {
    // A request for 0 bytes still yields a real block, which then reports a size of 1.
    call_native("_fmalloc", {0});
    const uint16_t one = cpu.DX;
    EXPECT_EQ(cpu.AX, 0);
    EXPECT_NE(one, 0);
    call_native("_fmsize", {0, one});
    EXPECT_EQ(cpu.AX, 1);
    call_native("_fmalloc", {1000});
    const uint16_t big = cpu.DX;
    // The 1-byte block takes one 16-byte paragraph, so the next block starts exactly one segment
    // higher.
    EXPECT_EQ(big, one + 1);
    call_native("_fmsize", {7, big});  // the offset does not matter
    EXPECT_EQ(cpu.AX, 1000);

    // The marker in AX shows that the release leaves AX untouched.
    cpu.AX = 0x5555;
    call_native("_ffree", {4, big});  // not a block start: ignored
    EXPECT_EQ(cpu.AX, 0x5555);
    EXPECT_EQ(dos_block_bytes(big), 1000u);
    // Releasing a null pointer must do no harm; the real block is released only by the call after
    // it.
    call_native("_ffree", {0, 0});
    call_native("_ffree", {0, big});
    EXPECT_EQ(dos_block_bytes(big), 0u);

    constexpr uint16_t RESULT = 0x3000;
    // The size is in paragraphs here: 0x10 means 256 bytes. That fits in the hole of 1000 bytes
    // just released, so the result is the old segment again.
    call_native("_dos_allocmem", {0x10, RESULT, cpu.DS});
    EXPECT_EQ(cpu.AX, 0);
    EXPECT_EQ(mem_read16(cpu.DS, RESULT), big);
    // DOS error 8 is insufficient memory. On this failure the result word receives the largest
    // free size instead of a segment.
    call_native("_dos_allocmem", {0xFFFF, RESULT, cpu.DS});
    EXPECT_EQ(cpu.AX, 8);
    EXPECT_EQ(mem_read16(cpu.DS, RESULT), dos_largest_free());
    call_native("_fmalloc", {0xFFFF});
    call_native("_fmalloc", {0xFFFF});
    while (dxax() != 0) call_native("_fmalloc", {0xFFFF});  // the arena runs out
    EXPECT_EQ(dxax(), 0u);
}

TEST_F(ClibTest, StringsAndBlockMoves) {
    put_string(SEG_A, 0xFFFE, "abcdef");  // wraps to offset 0
    call_native("_fstrlen", {0xFFFE, SEG_A});
    EXPECT_EQ(cpu.AX, 6);
    // Source and destination wrap at different points: 'a' to 'd' fill 0xFFFC to 0xFFFF, then "ef"
    // and the NUL continue at offset 0 of the same segment, not in the next one.
    call_native("_fstrcpy", {0xFFFC, 0x7000, 0xFFFE, SEG_A});
    EXPECT_EQ(dxax(), 0x7000FFFCu);
    EXPECT_EQ(mem_read8(0x7000, 0xFFFC), 'a');
    EXPECT_EQ(mem_read8(0x7000, 0xFFFF), 'd');
    EXPECT_EQ(get_string(0x7000, 0), "ef");

    put_string(SEG_A, 0x100, "123456789");
    // Copying forwards here would overwrite '2' with '1' before it was read and smear '1' over the
    // range.
    call_native("_fmemmove", {0x101, SEG_A, 0x100, SEG_A, 5});  // destination above: backwards
    EXPECT_EQ(get_string(SEG_A, 0x100), "112345789");
    call_native("_fmemmove", {0x100, SEG_A, 0x101, SEG_A, 5});  // destination below: forwards
    EXPECT_EQ(get_string(SEG_A, 0x100), "123455789");
    // The same linear address through another segment counts by linear address.
    put_string(SEG_A, 0x200, "xyz");
    // 0x6001:0x01F1 is linear 0x60201, one byte above the source at 0x60200, although its offset
    // is the smaller one. Comparing offsets alone would choose a forward copy and give a run of
    // 'x'. The move also covers the old NUL at 0x203, so the string read back ends at the zero
    // byte after it.
    call_native("_fmemmove", {0x1F1, SEG_A + 1, 0x200, SEG_A, 3});
    EXPECT_EQ(get_string(SEG_A, 0x200), "xxyz");
    EXPECT_EQ(dxax(), uint32_t(SEG_A + 1) << 16 | 0x1F1);

    put_string(SEG_A, 0x300, "abcdef");
    // Unlike the move above, overlap is not handled: each byte written is the next one read, so
    // 'a' spreads over four places and only 'f' survives.
    call_native("_fmemcpy", {0x301, SEG_A, 0x300, SEG_A, 4});  // forward byte copy repeats
    EXPECT_EQ(get_string(SEG_A, 0x300), "aaaaaf");

    for (const char* name : {"_fmemset", "_fmemset2"}) {
        put_string(SEG_A, 0x400, "abcdef");
        // The fill value is a word of which the low byte counts: 0x1258 writes 0x58, 'X'.
        call_native(name, {0x401, SEG_A, 0x1258, 3});
        EXPECT_EQ(get_string(SEG_A, 0x400), "aXXXef") << name;
        EXPECT_EQ(dxax(), uint32_t(SEG_A) << 16 | 0x401);
    }
}

TEST_F(ClibTest, AbsAndRand) {
    // 0xFFFB is -5. 0x8000 has no positive counterpart in 16 bits, so negating it gives 0x8000
    // back.
    const struct {
        uint16_t in, out;
    } abs_cases[] = {{0, 0}, {5, 5}, {0xFFFB, 5}, {0x7FFF, 0x7FFF}, {0x8000, 0x8000}, {0x8001, 0x7FFF}};
    for (const auto& c : abs_cases) {
        call_native("abs", {c.in});
        EXPECT_EQ(cpu.AX, c.out) << c.in;
    }

    const uint16_t dgroup = uint16_t(load_segment + gd::DGROUP_REL);
    // The generator's state lives in guest data, so seeding it there fixes the whole sequence.
    mem_write32(dgroup, gd::dg::rand_seed, 1);
    uint32_t seed = 1;
    for (uint16_t expected : {41, 18467, 6334, 26500, 19169}) {
        call_native("rand", {});
        // The first step gives 214013 + 2531011 = 2745024, whose high word is 41. AX holds that
        // word without its top bit, while DX keeps all 16 bits.
        seed = seed * 214013u + 2531011u;
        EXPECT_EQ(cpu.AX, expected);
        EXPECT_EQ(cpu.DX, seed >> 16);
        EXPECT_EQ(mem_read32(dgroup, gd::dg::rand_seed), seed);
    }
}

TEST_F(ClibTest, LongArithmeticMatchesTheHost) {
    // The fixed seed makes a failing pair come up again on the next run.
    std::mt19937 gen(12345);
    // Purely random 32-bit operands would almost never give a zero divisor, a small divisor or a
    // product that fits, so half of the draws come from narrow ranges.
    auto draw = [&]() -> int32_t {
        switch (gen() % 4) {  // small, 16-bit and full-range values
        case 0: return int32_t(gen() % 21) - 10;
        case 1: return int32_t(int16_t(gen()));
        default: return int32_t(gen());
        }
    };
    for (int i = 0; i < 200000; ++i) {
        const int32_t a = draw(), b = draw();
        // Each long is passed low word first.
        const uint16_t w[4] = {uint16_t(a), uint16_t(uint32_t(a) >> 16), uint16_t(b), uint16_t(uint32_t(b) >> 16)};
        call_native("_aFlmul", {w[0], w[1], w[2], w[3]}, 8);
        // The product is formed in 64 bits to avoid signed overflow on the host, then cut to the
        // low 32 bits that the routine returns.
        ASSERT_EQ(dxax(), uint32_t(int64_t(a) * int64_t(b))) << a << " * " << b;
        if (b == 0) continue;
        call_native("_aFldiv", {w[0], w[1], w[2], w[3]}, 8);
        // Dividing in 64 bits keeps INT32_MIN / -1 defined on the host: 2147483648 wraps to
        // INT32_MIN when narrowed.
        ASSERT_EQ(int32_t(dxax()), int32_t(int64_t(a) / b)) << a << " / " << b;
        call_native("_aFlrem", {w[0], w[1], w[2], w[3]}, 8);
        ASSERT_EQ(int32_t(dxax()), int32_t(int64_t(a) % b)) << a << " % " << b;
    }

    // Division truncates toward zero and the remainder takes the dividend's sign: -7 = -3 * 2 +
    // -1. A zero divisor gives 0 and a line on stderr, and the run goes on; the other rows must
    // print nothing.
    const struct {
        const char* name;
        int32_t a, b, result;
        const char* message;
    } edges[] = {
        {"_aFldiv", -7, 2, -3, ""},
        {"_aFlrem", -7, 2, -1, ""},
        {"_aFldiv", INT32_MIN, -1, INT32_MIN, ""},
        {"_aFlrem", INT32_MIN, -1, 0, ""},
        {"_aFldiv", 5, 0, 0, "_aFldiv: divide by zero\n"},
        {"_aFlrem", 5, 0, 0, "_aFlrem: divide by zero\n"},
    };
    for (const auto& e : edges) {
        // A capture must be collected before the next one starts, so each pass opens and closes
        // its own.
        testing::internal::CaptureStderr();
        call_native(e.name,
                    {uint16_t(e.a), uint16_t(uint32_t(e.a) >> 16), uint16_t(e.b), uint16_t(uint32_t(e.b) >> 16)}, 8);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), e.message);
        EXPECT_EQ(int32_t(dxax()), e.result) << e.name << " " << e.a << " " << e.b;
    }

    for (int i = 0; i < 2000; ++i) {
        const uint32_t v = gen();
        // Counts run from 0 to 39, past the 32-bit width, where the result must be all shifted
        // out.
        const unsigned count = gen() % 40;
        for (const char* name : {"_aFlshl", "_aFlshr"}) {
            cpu.AX = uint16_t(v);
            cpu.DX = uint16_t(v >> 16);
            cpu.CX = uint16_t(0xAB00 | count);  // only CL counts
            call_native(name, {});
            // A C++ shift of a 32-bit value by 32 or more is undefined, so the left shift picks 0
            // itself and the right shift works on a sign-extended 64-bit value. A negative value
            // shifted right by 35 thus gives 0xFFFFFFFF.
            const uint32_t expected = std::strcmp(name, "_aFlshl") == 0
                                          ? (count >= 32 ? 0 : v << count)
                                          : uint32_t(int64_t(int32_t(v)) >> std::min(count, 63u));
            ASSERT_EQ(dxax(), expected) << name << " " << v << " " << count;
            // The whole of CX ends at zero, including the 0xAB put in CH.
            EXPECT_EQ(cpu.CX, 0);
        }
    }
    // DX:AX is 0x80000000; moving its sign bit down 31 places fills all 32 bits.
    cpu.AX = 0;
    cpu.DX = 0x8000;
    cpu.CX = 31;
    call_native("_aFlshr", {});
    EXPECT_EQ(dxax(), 0xFFFFFFFFu);
}

TEST_F(ClibTest, PortsVectorsAndInterruptFlag) {
    // Only the low byte of 0x1BD reaches the port, and it comes back in AX with the high byte
    // cleared.
    call_native("outp", {0x21, 0x1BD});  // the interrupt mask register
    EXPECT_EQ(cpu.AX, 0x00BD);
    EXPECT_EQ(pic_mask, 0xBD);
    // The stale value shows that the read sets both halves of AX.
    cpu.AX = 0x5555;
    call_native("inp", {0x21});
    EXPECT_EQ(cpu.AX, 0x00BD);
    call_native("inp", {0x300});  // nothing behind it
    EXPECT_EQ(cpu.AX, 0x00FF);

    // The high byte of the vector number is ignored, here and in the read below. Vector 8 lies at
    // 8 * 4 = 0x20 in segment 0, offset word first, then segment.
    call_native("_dos_setvect", {0x108, 0x1234, 0x5678});  // vector 8
    EXPECT_EQ(mem_read16(0, 0x20), 0x1234);
    EXPECT_EQ(mem_read16(0, 0x22), 0x5678);
    call_native("_dos_getvect", {0x0308});
    EXPECT_EQ(dxax(), 0x56781234u);

    call_native("_disable", {});
    EXPECT_EQ(cpu.IF, 0);
    call_native("_enable", {});
    EXPECT_EQ(cpu.IF, 1);
}

TEST_F(ClibTest, ExitGoesThroughTheHook) {
    dos_exit_hook = exit_to_main;
    // The first pass returns 0 and calls exit. The hook jumps back here with a nonzero value, so
    // control continues below and the failure line is not reached.
    if (setjmp(main_env) == 0) {
        call_native("exit", {0xFFFF});
        FAIL() << "exit returned";
    }
    // The guest's 0xFFFF is taken as a signed 16-bit code.
    EXPECT_EQ(exit_code, -1);
    // The hook must be gone before the next check: without it exit ends the process, which the
    // death test observes in a child.
    dos_exit_hook = nullptr;
    EXPECT_EXIT(call_native("exit", {3}), testing::ExitedWithCode(3), "");
}

// Recompiled callers may keep values in registers across a call, so each routine is run with known
// register contents and compared with a snapshot taken just before it.
TEST_F(ClibTest, NativesChangeOnlyTheRegistersTheyReturn) {
    // The temporary stream is closed at the end of this statement, so the data is on disk before
    // fopen looks for it.
    std::ofstream(dir.file("F")) << "data";
    put_string(SEG_A, 0x200, "F");
    put_string(SEG_A, 0x210, "r");
    const uint16_t fb = clib_file_block();  // the first fopen below takes its slot 0
    // Row order matters: fopen comes first so that the file rows below it find slot 0 open, and
    // fclose comes after them. A far pointer to that slot is offset 0 in segment fb.
    const struct {
        const char* name;
        std::vector<uint16_t> args;
        const char* changes;  // besides SP; "IF" is the interrupt flag
    } calls[] = {
        {"fopen", {0x200, SEG_A, 0x210, SEG_A}, "AX DX"},
        {"fread", {0x100, SEG_A, 1, 2, 0, fb}, "AX"},
        {"fwrite", {0x100, SEG_A, 1, 2, 0, fb}, "AX"},
        {"fseek", {0, fb, 0, 0, 0}, "AX"},
        {"fclose", {0, fb}, "AX"},
        {"puts", {0x200, SEG_A}, "AX"},
        {"_fmalloc", {16}, "AX DX"},
        {"_ffree", {0, 0}, ""},
        {"_fmsize", {0, 0}, "AX"},
        {"_fstrcpy", {0x100, SEG_A, 0x200, SEG_A}, "AX DX"},
        {"_fstrlen", {0x200, SEG_A}, "AX"},
        {"sprintf", {0x100, SEG_A, 0x200, SEG_A}, "AX"},
        {"inp", {0x21}, "AX"},
        {"outp", {0x21, 0}, "AX"},
        {"_fmemmove", {0x100, SEG_A, 0x200, SEG_A, 4}, "AX DX"},
        {"_fmemset", {0x100, SEG_A, 0, 4}, "AX DX"},
        {"_fmemset2", {0x100, SEG_A, 0, 4}, "AX DX"},
        {"_fmemcpy", {0x100, SEG_A, 0x200, SEG_A, 4}, "AX DX"},
        {"abs", {0xFFFB}, "AX"},
        {"rand", {}, "AX DX"},
        {"_dos_allocmem", {1, 0x300, SEG_A}, "AX"},
        {"_dos_getvect", {8}, "AX DX"},
        {"_dos_setvect", {0x60, 0, 0}, ""},
        {"_dos_findfirst", {0x200, SEG_A, 0, 0x400, SEG_A}, "AX"},
        {"_disable", {}, "IF"},
        {"_enable", {}, "IF"},
        {"_aFldiv", {7, 0, 2, 0}, "AX DX"},
        {"_aFlmul", {7, 0, 2, 0}, "AX DX"},
        {"_aFlrem", {7, 0, 2, 0}, "AX DX"},
        {"_aFlshl", {}, "AX DX CX"},
        {"_aFlshr", {}, "AX DX CX"},
    };
    // Member pointers let one loop compare the same field in both CPU copies.
    const struct {
        const char* name;
        uint16_t CpuState::*reg;
    } registers[] = {{"AX", &CpuState::AX}, {"BX", &CpuState::BX}, {"CX", &CpuState::CX}, {"DX", &CpuState::DX},
                     {"SI", &CpuState::SI}, {"DI", &CpuState::DI}, {"BP", &CpuState::BP}, {"CS", &CpuState::CS},
                     {"DS", &CpuState::DS}, {"ES", &CpuState::ES}, {"SS", &CpuState::SS}};
    // The puts row prints, so stdout is captured and thrown away at the end.
    testing::internal::CaptureStdout();
    for (const auto& c : calls) {
        // Each row runs with all flags clear and again with all set; one pass alone would miss a
        // routine that forces a flag to the value it already had.
        for (uint8_t flag : {0, 1}) {
            cpu = fresh_cpu();
            // Distinct values make a swap between two registers visible as well as an overwrite.
            cpu.AX = 0x5101, cpu.BX = 0x5202, cpu.CX = 0x5303, cpu.DX = 0x5404;
            cpu.SI = 0x5505, cpu.DI = 0x5606, cpu.BP = 0x5707, cpu.ES = 0x5808;
            cpu.CF = cpu.ZF = cpu.SF = cpu.OF = cpu.PF = cpu.AF = cpu.DF = cpu.IF = flag;
            // Pushing from last to first leaves the first argument nearest the stack top. The loop
            // form also works for an empty list, where an unsigned index must not go below 0.
            for (size_t i = c.args.size(); i-- > 0;) push16(&cpu, c.args[i]);
            const CpuState before = cpu;
            uint16_t entry = 0;
            for (const ClibNative& n : clib_natives)
                if (std::strcmp(n.name, c.name) == 0) entry = n.entry;
            // Zero means the name was not found, so a misspelt row fails instead of calling offset
            // 0.
            ASSERT_NE(entry, 0) << c.name;
            call_far(&cpu, nullptr, gd::CLIB_REL, entry, 0x0F00, 0x0123);
            const std::string may(c.changes);
            for (const auto& r : registers) {
                if (may.find(r.name) == std::string::npos) {
                    EXPECT_EQ(cpu.*r.reg, before.*r.reg) << r.name << " after " << c.name;
                }
            }
            // No row may list these flags as changed; only the interrupt flag has an exception.
            for (uint8_t f : {cpu.CF, cpu.ZF, cpu.SF, cpu.OF, cpu.PF, cpu.AF, cpu.DF}) EXPECT_EQ(f, flag) << c.name;
            if (may.find("IF") == std::string::npos) {
                EXPECT_EQ(cpu.IF, flag) << c.name;
            }
        }
    }
    testing::internal::GetCapturedStdout();
}

// ---- _chain_intr --------------------------------------------------------------

constexpr uint16_t ISR_SEG = 0x0E0C, ISR_OFF = 0x016A;    // the routine that chains
constexpr uint16_t NEXT_SEG = 0x1337, NEXT_OFF = 0x0100;  // a registered next handler
// The stack pointer before delivery. The three words of the interrupt frame bring it to 0x2BFA on
// entry to the routine.
constexpr uint16_t INTERRUPTED_SP = 0x2C00;
// The handlers take nothing but the CPU, so what they observe and where they chain to travels
// through these globals.
CpuState seen_by_next;
bool after_chain_ran;
uint16_t chain_target_seg, chain_target_off;

// Prologue of an interrupt routine, clobbering registers, then _chain_intr.
void chaining_isr(CpuState* cpu) {
    // The list is built before the first push, so the SP stored is the value from before the
    // pushes, as PUSHA stores it. DS and ES follow, ten words in all.
    for (uint16_t r : {cpu->AX, cpu->CX, cpu->DX, cpu->BX, cpu->SP, cpu->BP, cpu->SI, cpu->DI, cpu->DS, cpu->ES})
        push16(cpu, r);
    // BP marks the saved registers, at 0x2BE6 in these tests, and is left out of the clobbering
    // below.
    cpu->BP = cpu->SP;
    // With the live registers ruined, the interrupted values can come back only from the stack.
    cpu->AX = cpu->BX = cpu->CX = cpu->DX = cpu->SI = cpu->DI = 0xDEAD;
    cpu->DS = cpu->ES = 0x22DF;
    push16(cpu, chain_target_seg);
    push16(cpu, chain_target_off);
    call_far(cpu, nullptr, gd::CLIB_REL, 0x2266, uint16_t(load_segment + ISR_SEG), 0x0200);
    // Chaining must not return to the routine, so this line marks a failure.
    after_chain_ran = true;
}

void next_handler(CpuState* cpu) {
    seen_by_next = *cpu;
    // Skips IP and CS, then takes FLAGS, six bytes in all. CS itself is put back by the code that
    // delivers the interrupt.
    cpu->SP = uint16_t(cpu->SP + 4);  // IRET
    set_flags_word(cpu, pop16(cpu));
}

class ChainIntr : public ClibTest {
protected:
    void SetUp() override {
        ClibTest::SetUp();
        register_double(ISR_SEG, ISR_OFF, chaining_isr, "isr", FAR_FLAG_INTERRUPT);
        register_double(NEXT_SEG, NEXT_OFF, next_handler, "next", FAR_FLAG_INTERRUPT);
        // Globals outlive a single test, so results of the previous one are cleared here.
        after_chain_ran = false;
        seen_by_next = CpuState{};
        cpu = CpuState{};
        cpu.AX = 0x1111, cpu.BX = 0x2222, cpu.CX = 0x3333, cpu.DX = 0x4444;
        cpu.SI = 0x5555, cpu.DI = 0x6666, cpu.BP = 0x7777, cpu.SP = INTERRUPTED_SP;
        cpu.CS = 0x0900, cpu.DS = 0x0A00, cpu.ES = 0x0B00, cpu.SS = TEST_DGROUP;
    }
    // Delivers the interrupt as the host does: FLAGS, CS, IP, then the
    // routine as an interrupt handler.
    void deliver(uint16_t flags) {
        push16(&cpu, flags);
        push16(&cpu, cpu.CS);
        push16(&cpu, 0x0042);
        // The processor clears IF on interrupt entry; a set IF afterwards therefore has to come
        // from the stacked FLAGS.
        cpu.IF = 0;
        const uint16_t cs = cpu.CS;
        cpu.CS = uint16_t(load_segment + ISR_SEG);
        run_interrupt_handler(&cpu, chaining_isr);
        cpu.CS = cs;
    }
    void expect_interrupted_registers() {
        EXPECT_EQ(cpu.AX, 0x1111);
        EXPECT_EQ(cpu.BX, 0x2222);
        EXPECT_EQ(cpu.CX, 0x3333);
        EXPECT_EQ(cpu.DX, 0x4444);
        EXPECT_EQ(cpu.SI, 0x5555);
        EXPECT_EQ(cpu.DI, 0x6666);
        EXPECT_EQ(cpu.BP, 0x7777);
        EXPECT_EQ(cpu.DS, 0x0A00);
        EXPECT_EQ(cpu.ES, 0x0B00);
        // Back at the starting value, so the saved registers, the chain arguments and the
        // interrupt frame are all gone from the stack.
        EXPECT_EQ(cpu.SP, INTERRUPTED_SP);
        EXPECT_FALSE(after_chain_ran);
    }
};

TEST_F(ChainIntr, PassesTheInterruptToARegisteredHandler) {
    // Registration takes the image-relative segment, while the chain target is the absolute one.
    chain_target_seg = uint16_t(load_segment + NEXT_SEG);
    chain_target_off = NEXT_OFF;
    // Bit 9 of 0x0202 is IF, which must be set again after the return.
    deliver(0x0202);
    expect_interrupted_registers();
    EXPECT_EQ(cpu.IF, 1);
    // The next handler saw the interrupted registers with the frame on top.
    EXPECT_EQ(seen_by_next.AX, 0x1111);
    EXPECT_EQ(seen_by_next.BP, 0x7777);
    // Three words below the start: the next handler sees the plain interrupt frame, without the
    // first routine's saved registers or arguments.
    EXPECT_EQ(seen_by_next.SP, INTERRUPTED_SP - 6);
    EXPECT_EQ(seen_by_next.CS, chain_target_seg);
    // A registered handler takes over the tick entirely, so the BIOS counter stays at zero.
    EXPECT_EQ(mem_read32(0x40, 0x6C), 0u);
}

TEST_F(ChainIntr, UnregisteredTargetCountsABiosTick) {
    chain_target_seg = 0xF000;
    chain_target_off = 0xFEA5;
    // The low word is full, so one tick must carry into the high word.
    mem_write32(0x40, 0x6C, 0x0001FFFF);
    deliver(0x0400);  // IF clear, DF set in the interrupted FLAGS
    expect_interrupted_registers();
    EXPECT_EQ(mem_read32(0x40, 0x6C), 0x00020000u);
    EXPECT_EQ(cpu.IF, 0);
    // DF was clear before delivery, so its being set shows that FLAGS were taken from the frame.
    EXPECT_EQ(cpu.DF, 1);
}

}  // namespace
