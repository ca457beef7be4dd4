// The flag helpers against the host processor: the same operation executed
// by the x86-64 CPU in inline assembly gives the reference result and
// FLAGS. Only flags that x86 defines for the operation are compared with
// the CPU; the values the helpers give where x86 leaves a flag undefined
// are checked on their own.
#include <gtest/gtest.h>

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/cpu/cpu.h"

#if !defined(__x86_64__)
#error "these tests compare with an x86-64 host processor"
#endif

namespace {

// Host FLAGS bits.
constexpr uint64_t H_CF = 1 << 0, H_PF = 1 << 2, H_AF = 1 << 4, H_ZF = 1 << 6, H_SF = 1 << 7, H_OF = 1 << 11;

// Which of the six flags to compare.
enum : unsigned { C_CF = 1, C_ZF = 2, C_SF = 4, C_OF = 8, C_PF = 16, C_AF = 32, C_ALL = 63 };

struct HostResult {
    uint32_t value;
    uint64_t flags;
};

// The asm blocks step the stack pointer over the red zone with LEA (which
// leaves FLAGS alone) before PUSHFQ, so that no local of the caller is
// overwritten; every operand is a register.
#define HOST_OP(insn, width_suffix, reg_constraint, type) \
    [](type a, type b, unsigned cin) {                    \
        type r = a;                                       \
        uint64_t fl;                                      \
        asm volatile(                                     \
            "lea -128(%%rsp), %%rsp\n\t"                  \
            "bt $0, %k[c]\n\t" insn width_suffix          \
            " %[b], %[r]\n\t"                             \
            "pushfq\n\t"                                  \
            "popq %[f]\n\t"                               \
            "lea 128(%%rsp), %%rsp"                       \
            : [r] "+" reg_constraint(r), [f] "=&r"(fl)    \
            : [b] reg_constraint(b), [c] "r"(cin)         \
            : "cc");                                      \
        return HostResult{r, fl};                         \
    }

const auto host_adc8 = HOST_OP("adc", "b", "q", uint8_t);
const auto host_sbb8 = HOST_OP("sbb", "b", "q", uint8_t);
const auto host_adc16 = HOST_OP("adc", "w", "r", uint16_t);
const auto host_sbb16 = HOST_OP("sbb", "w", "r", uint16_t);

// Shifts by CL. The flags are seeded from `seed` first (through POPFQ), so
// that a count of 0 shows which flags the CPU leaves alone.
#define HOST_SHIFT(insn, type, reg_constraint)         \
    [](type v, unsigned count, uint64_t seed) {        \
        type r = v;                                    \
        uint64_t fl;                                   \
        asm volatile(                                  \
            "lea -128(%%rsp), %%rsp\n\t"               \
            "pushq %[s]\n\t"                           \
            "popfq\n\t" insn                           \
            " %%cl, %[r]\n\t"                          \
            "pushfq\n\t"                               \
            "popq %[f]\n\t"                            \
            "lea 128(%%rsp), %%rsp"                    \
            : [r] "+" reg_constraint(r), [f] "=&r"(fl) \
            : [s] "r"(seed), "c"(count)                \
            : "cc");                                   \
        return HostResult{r, fl};                      \
    }

const auto host_shl16 = HOST_SHIFT("shlw", uint16_t, "r");
const auto host_shr16 = HOST_SHIFT("shrw", uint16_t, "r");
const auto host_sar16 = HOST_SHIFT("sarw", uint16_t, "r");
const auto host_shr8 = HOST_SHIFT("shrb", uint8_t, "q");

// The flags block as a host FLAGS value, and back.
uint64_t block_to_host(const uint8_t* f) {
    return (f[FLAG_CF] ? H_CF : 0) | (f[FLAG_ZF] ? H_ZF : 0) | (f[FLAG_SF] ? H_SF : 0) | (f[FLAG_OF] ? H_OF : 0) |
           (f[FLAG_PF] ? H_PF : 0) | (f[FLAG_AF] ? H_AF : 0);
}

void host_to_block(uint64_t h, uint8_t* f) {
    f[FLAG_CF] = (h & H_CF) != 0;
    f[FLAG_ZF] = (h & H_ZF) != 0;
    f[FLAG_SF] = (h & H_SF) != 0;
    f[FLAG_OF] = (h & H_OF) != 0;
    f[FLAG_PF] = (h & H_PF) != 0;
    f[FLAG_AF] = (h & H_AF) != 0;
}

uint64_t compare_mask(unsigned which) {
    return (which & C_CF ? H_CF : 0) | (which & C_ZF ? H_ZF : 0) | (which & C_SF ? H_SF : 0) |
           (which & C_OF ? H_OF : 0) | (which & C_PF ? H_PF : 0) | (which & C_AF ? H_AF : 0);
}

std::string describe(const char* op, uint32_t a, uint32_t b, unsigned c) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s(0x%X, 0x%X, %u)", op, a, b, c);
    return buf;
}

// Counts mismatches and keeps the first few for the failure message.
struct Mismatches {
    int count = 0;
    std::string first;
    void add(const std::string& what, uint32_t got, uint32_t want, uint64_t got_f, uint64_t want_f) {
        if (count++ < 5) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "%s: helper %X flags %03llX, cpu %X flags %03llX\n", what.c_str(), got,
                          (unsigned long long)got_f, want, (unsigned long long)want_f);
            first += buf;
        }
    }
};

// Every helper must write 0 or 1 only.
bool bytes_are_bits(const uint8_t* f) {
    for (int i = 0; i < 6; ++i)
        if (f[i] > 1) return false;
    return true;
}

template <typename Helper, typename Host, typename T>
void check_arith(const char* name, Helper helper, Host host, T a, T b, unsigned cin, Mismatches& m) {
    uint8_t f[6] = {7, 7, 7, 7, 7, 7};  // not flag values: every flag must be written
    T r = helper(f, a, b, cin);
    // x86 uses the carry bit only; the helpers take bit 0 of the argument.
    HostResult h = host(a, b, cin & 1);
    uint64_t mask = compare_mask(C_ALL);
    if (!bytes_are_bits(f) || r != T(h.value) || (block_to_host(f) & mask) != (h.flags & mask))
        m.add(describe(name, a, b, cin), r, h.value, block_to_host(f), h.flags & mask);
}

}  // namespace

TEST(FlagHelpers, EightBitAddAndSubtractMatchTheCpuForEveryPair) {
    Mismatches adc, sbb;
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned cin = 0; cin < 4; ++cin) {  // 2 and 3: only bit 0 counts
                check_arith("adc8", adc8, host_adc8, uint8_t(a), uint8_t(b), cin, adc);
                check_arith("sbb8", sbb8, host_sbb8, uint8_t(a), uint8_t(b), cin, sbb);
            }
    EXPECT_EQ(adc.count, 0) << adc.first;
    EXPECT_EQ(sbb.count, 0) << sbb.first;
}

TEST(FlagHelpers, SixteenBitAddAndSubtractMatchTheCpu) {
    std::mt19937 rng(0x5EED16);
    Mismatches adc, sbb;
    // Random operands plus the values at the sign and carry boundaries.
    const uint16_t edges[] = {0x0000, 0x0001, 0x000F, 0x0010, 0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF};
    for (uint16_t a : edges)
        for (uint16_t b : edges)
            for (unsigned cin = 0; cin < 4; ++cin) {
                check_arith("adc16", adc16, host_adc16, a, b, cin, adc);
                check_arith("sbb16", sbb16, host_sbb16, a, b, cin, sbb);
            }
    for (int i = 0; i < 1000000; ++i) {
        uint16_t a = uint16_t(rng()), b = uint16_t(rng());
        unsigned cin = rng() & 3;  // only bit 0 counts
        check_arith("adc16", adc16, host_adc16, a, b, cin, adc);
        check_arith("sbb16", sbb16, host_sbb16, a, b, cin, sbb);
    }
    EXPECT_EQ(adc.count, 0) << adc.first;
    EXPECT_EQ(sbb.count, 0) << sbb.first;
}

namespace {

// Flags x86 defines after a shift by n (1..31 after masking) of a value
// of `width` bits: the result flags always; CF while n is below the width
// (SAR: always); OF for n = 1 only. AF is never defined.
unsigned defined_shift_flags(unsigned n, unsigned width, bool arithmetic) {
    unsigned which = C_ZF | C_SF | C_PF;
    if (n < width || arithmetic) which |= C_CF;
    if (n == 1) which |= C_OF;
    return which;
}

template <typename Helper, typename Host, typename T>
void check_shift(const char* name, Helper helper, Host host, T v, unsigned count, uint64_t seed, unsigned width,
                 bool arithmetic, Mismatches& m) {
    uint8_t f[6];
    host_to_block(seed, f);
    T r = helper(f, v, count);
    HostResult h = host(v, count, seed | 0x2);  // bit 1 of FLAGS is always set
    unsigned n = count & 0x1F;
    uint64_t mask = n == 0 ? compare_mask(C_ALL) : compare_mask(defined_shift_flags(n, width, arithmetic));
    bool af_kept = f[FLAG_AF] == ((seed & H_AF) != 0);
    if (!bytes_are_bits(f) || r != T(h.value) || (block_to_host(f) & mask) != (h.flags & mask) || !af_kept)
        m.add(describe(name, v, count, unsigned(seed)), r, h.value, block_to_host(f) & mask, h.flags & mask);
}

template <typename Helper, typename Host>
void check_shift16(const char* name, Helper helper, Host host, bool arithmetic) {
    std::mt19937 rng(0x5EED5);
    Mismatches m;
    const uint64_t seeds[] = {0, H_CF | H_ZF | H_SF | H_OF | H_PF | H_AF};
    for (unsigned count = 0; count < 64; ++count) {
        for (uint64_t seed : seeds)
            for (uint16_t v : {0x0000, 0x0001, 0x8000, 0x8001, 0x7FFF, 0xFFFF})
                check_shift(name, helper, host, uint16_t(v), count, seed, 16, arithmetic, m);
        for (int i = 0; i < 20000; ++i)
            check_shift(name, helper, host, uint16_t(rng()), count, seeds[rng() & 1] ^ (rng() & H_AF), 16, arithmetic,
                        m);
    }
    EXPECT_EQ(m.count, 0) << m.first;
}

}  // namespace

TEST(FlagHelpers, SixteenBitShiftsMatchTheCpuOnDefinedFlags) {
    check_shift16("shl16", shl16, host_shl16, false);
    check_shift16("shr16", shr16, host_shr16, false);
    check_shift16("sar16", sar16, host_sar16, true);
}

TEST(FlagHelpers, EightBitShiftRightMatchesTheCpuForEveryValueAndCount) {
    Mismatches m;
    const uint64_t seeds[] = {0, H_CF | H_ZF | H_SF | H_OF | H_PF | H_AF};
    for (unsigned v = 0; v < 256; ++v)
        for (unsigned count = 0; count < 64; ++count)
            for (uint64_t seed : seeds) check_shift("shr8", shr8, host_shr8, uint8_t(v), count, seed, 8, false, m);
    EXPECT_EQ(m.count, 0) << m.first;
}

// Where x86 leaves CF or OF undefined the helpers give fixed values that
// recompiled code may rely on.
TEST(FlagHelpers, ShiftValuesWhereTheCpuLeavesFlagsUndefined) {
    struct Case {
        const char* op;
        uint16_t value;
        unsigned count;
        uint16_t result;
        uint8_t cf, of;
    };
    const Case cases[] = {
        {"shl16", 0x8001, 16, 0x0000, 1, 1},                                      // CF is bit 0; OF = SF ^ CF
        {"shl16", 0xFFFF, 17, 0x0000, 0, 0}, {"shl16", 0x4000, 2, 0x0000, 1, 1},  // OF = SF ^ CF for counts above 1 too
        {"shl16", 0x6000, 2, 0x8000, 1, 0},  {"shr16", 0x8000, 16, 0x0000, 1, 0}, {"shr16", 0xFFFF, 17, 0x0000, 0, 0},
        {"shr16", 0xC000, 2, 0x3000, 0, 0},  // OF 0 above a count of 1
        {"sar16", 0x8000, 20, 0xFFFF, 1, 0}, {"sar16", 0x7FFF, 31, 0x0000, 0, 0}, {"sar16", 0x8000, 1, 0xC000, 0, 0},
        {"shr8", 0x81, 8, 0x00, 1, 0},       {"shr8", 0xFF, 9, 0x00, 0, 0},       {"shr8", 0xC0, 3, 0x18, 0, 0},
    };
    for (const Case& c : cases) {
        for (uint8_t seed : {0, 1}) {
            uint8_t f[6] = {seed, seed, seed, seed, seed, seed};
            std::string op = c.op;
            uint16_t r = op == "shl16"   ? shl16(f, c.value, c.count)
                         : op == "shr16" ? shr16(f, c.value, c.count)
                         : op == "sar16" ? sar16(f, c.value, c.count)
                                         : shr8(f, uint8_t(c.value), c.count);
            SCOPED_TRACE(describe(c.op, c.value, c.count, seed));
            EXPECT_EQ(r, c.result);
            EXPECT_EQ(f[FLAG_CF], c.cf);
            EXPECT_EQ(f[FLAG_OF], c.of);
            EXPECT_EQ(f[FLAG_AF], seed);  // shifts keep AF
            EXPECT_EQ(f[FLAG_ZF], r == 0);
        }
    }
    // Counts of 0 and 32 (masked to 0) change nothing at all.
    for (unsigned count : {0u, 32u}) {
        uint8_t f[6] = {1, 0, 1, 0, 1, 0};
        EXPECT_EQ(shl16(f, 0x1234, count), 0x1234);
        EXPECT_EQ(shr16(f, 0x1234, count), 0x1234);
        EXPECT_EQ(sar16(f, 0x9234, count), 0x9234);
        EXPECT_EQ(shr8(f, 0x92, count), 0x92);
        const uint8_t unchanged[6] = {1, 0, 1, 0, 1, 0};
        EXPECT_EQ(0, std::memcmp(f, unchanged, 6));
    }
}

// ---- divisions -------------------------------------------------------------------

namespace {

sigjmp_buf fpe_jump;
void on_fpe(int) { siglongjmp(fpe_jump, 1); }

struct HostDiv {
    bool fault;
    uint16_t ax, dx;
};

HostDiv host_result;

// Executes the instruction; reached only under the SIGFPE guard below.
__attribute__((noinline)) void execute_divide(bool is_signed, uint16_t dx, uint16_t ax, uint16_t divisor) {
    uint16_t a = ax, d = dx;
    if (is_signed)
        asm volatile("idivw %[v]" : "+a"(a), "+d"(d) : [v] "r"(divisor) : "cc");
    else
        asm volatile("divw %[v]" : "+a"(a), "+d"(d) : [v] "r"(divisor) : "cc");
    host_result = HostDiv{false, a, d};
}

// Runs DIV or IDIV on the host. A division fault arrives as SIGFPE, which
// jumps back here; the fault itself is the reference for the helper's.
HostDiv host_divide(bool is_signed, uint16_t dx, uint16_t ax, uint16_t divisor) {
    struct sigaction sa {
    }, old{};
    sa.sa_handler = on_fpe;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, &old);
    host_result = HostDiv{true, 0, 0};
    if (sigsetjmp(fpe_jump, 1) == 0) execute_divide(is_signed, dx, ax, divisor);
    sigaction(SIGFPE, &old, nullptr);
    return host_result;
}

struct DivCase {
    uint16_t dx, ax, divisor;
};

// Compares every case the host can divide and returns the ones it faults on.
std::vector<DivCase> compare_divisions(bool is_signed, const std::vector<DivCase>& cases) {
    std::vector<DivCase> faults;
    int mismatches = 0;
    for (const DivCase& c : cases) {
        HostDiv h = host_divide(is_signed, c.dx, c.ax, c.divisor);
        if (h.fault) {
            faults.push_back(c);
            continue;
        }
        CpuState cpu{};
        cpu.DX = c.dx;
        cpu.AX = c.ax;
        cpu.CF = 1;
        cpu.ZF = 1;
        if (is_signed)
            idiv16(&cpu, int16_t(c.divisor), 0x12345);
        else
            div16(&cpu, c.divisor, 0x12345);
        if ((cpu.AX != h.ax || cpu.DX != h.dx || cpu.CF != 1 || cpu.ZF != 1) && mismatches++ < 5)
            ADD_FAILURE() << (is_signed ? "idiv16 " : "div16 ") << std::hex << c.dx << ":" << c.ax << " / " << c.divisor
                          << ": helper " << cpu.DX << ":" << cpu.AX << ", cpu " << h.dx << ":" << h.ax;
    }
    return faults;
}

std::vector<DivCase> division_sample(int random_cases) {
    std::mt19937 rng(0xD1D1DE);
    std::vector<DivCase> cases = {
        {0xFFFF, 0x8000, 0x0001}, {0xFFFF, 0x8000, 0xFFFF}, {0xFFFF, 0xFFF9, 0x0002}, {0x0001, 0x0000, 0x0001},
        {0x0001, 0x0000, 0x0002}, {0x1234, 0x5678, 0x0000}, {0x0000, 0x7FFF, 0xFFFF}, {0x8000, 0x0000, 0x8000},
        {0x7FFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0x0000, 0x0002}, {0x0000, 0x0000, 0xFFFF}, {0x3FFF, 0x8000, 0x8000},
    };
    for (int i = 0; i < random_cases; ++i) {
        uint32_t dividend = rng();
        uint16_t divisor = uint16_t(rng());
        // Small dividends of both signs as often as large ones, so that the
        // sample lies on both sides of the fault boundary.
        if (i & 1) dividend >>= rng() % 32;
        if (i & 2) dividend = 0u - dividend;
        cases.push_back({uint16_t(dividend >> 16), uint16_t(dividend), divisor});
    }
    return cases;
}

std::string fault_line(const char* name) { return std::string("^recomp fault 2 \\(") + name + "\\) at image 12345\n$"; }

}  // namespace

TEST(DivisionHelpers, QuotientsAndRemaindersMatchTheCpu) {
    std::vector<DivCase> cases = division_sample(300000);
    std::vector<DivCase> div_faults = compare_divisions(false, cases);
    std::vector<DivCase> idiv_faults = compare_divisions(true, cases);
    // The sample lies on both sides of the fault boundary.
    for (size_t faults : {div_faults.size(), idiv_faults.size()}) {
        EXPECT_GT(faults, cases.size() / 10);
        EXPECT_LT(faults, cases.size() * 9 / 10);
    }
}

using DivisionHelpersDeathTest = ::testing::Test;

// Dividends the CPU refuses end the run with the fault line naming the
// instruction's image address.
TEST_F(DivisionHelpersDeathTest, FaultsWhereTheCpuFaults) {
    const std::vector<DivCase> edges = {
        {0x0001, 0x0000, 0x0001},  // quotient 0x10000
        {0x1234, 0x5678, 0x0000},  // divisor 0
        {0xFFFF, 0x8000, 0xFFFF},  // -32768 / -1
        {0x0000, 0x8000, 0x0001},  // +32768 does not fit a signed quotient
        {0x8000, 0x0000, 0x8000},
    };
    for (bool is_signed : {false, true}) {
        std::vector<DivCase> faults = compare_divisions(is_signed, edges);
        // A few of the random sample's faults as well.
        std::vector<DivCase> sample = compare_divisions(is_signed, division_sample(200));
        faults.insert(faults.end(), sample.begin(), sample.begin() + 3);
        ASSERT_GE(faults.size(), 5u);
        for (const DivCase& c : faults) {
            CpuState cpu{};
            cpu.DX = c.dx;
            cpu.AX = c.ax;
            SCOPED_TRACE(describe(is_signed ? "idiv16" : "div16", uint32_t(c.dx) << 16 | c.ax, c.divisor, 0));
            if (is_signed)
                EXPECT_DEATH(idiv16(&cpu, int16_t(c.divisor), 0x12345), fault_line("idiv16"));
            else
                EXPECT_DEATH(div16(&cpu, c.divisor, 0x12345), fault_line("div16"));
        }
    }
}
