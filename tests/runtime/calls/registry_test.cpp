// The far registry and the call machinery: registration and lookup, the
// calls of the host and of recompiled code with their hook, trace and CS
// switch, the fatal reports, interrupt handler nesting and unwinding, and
// the poll point.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/calls/recomp.h"
#include "support/machine.h"

namespace {

// What the doubles saw, in order.
std::vector<std::string> events;
uint16_t seen_cs = 0;

void note(const char* what) { events.push_back(what); }

void routine_a(CpuState* cpu) {
    note("a");
    seen_cs = cpu->CS;
    recomp::retf(cpu);
}
void routine_b(CpuState* cpu) {
    note("b");
    recomp::retf(cpu);
}
// Leaves CS changed on return, as a careless routine might.
void changes_cs(CpuState* cpu) {
    note("changes_cs");
    cpu->CS = 0x4444;
    recomp::retf(cpu);
}

class Registry : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        events.clear();
        seen_cs = 0;
    }
};

}  // namespace

TEST_F(Registry, LookupFindsTheFirstRegistrationUnderEveryFormOfTheAddress) {
    EXPECT_EQ(far_lookup(0x0801, 0x0000), nullptr);  // nothing registered yet
    EXPECT_EQ(far_resolve(0x0801, 0x0000), nullptr);

    far_register(0x0000, 0x0010, routine_a, "first", 0);
    far_register(0x0001, 0x0000, routine_b, "second", FAR_FLAG_INTERRUPT);  // same image address
    far_register_native(0x0000, 0x0010, routine_b, "third");
    for (auto [seg, off] : {std::pair<uint16_t, uint16_t>{0x0800, 0x0010}, {0x0801, 0x0000}}) {
        const FarEntry* e = far_lookup(seg, off);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->routine, routine_a);
        EXPECT_STREQ(e->name, "first");
        EXPECT_EQ(e->flags, 0u);
        EXPECT_EQ(e->key, 0x10);
        EXPECT_EQ(far_resolve(seg, off), routine_a);
    }
    EXPECT_EQ(far_lookup(0x0800, 0x0011), nullptr);

    // Absolute registration (the BIOS entries) lands at image F000:.. - 0800.
    far_register_abs(0xF000, 0xFEA5, routine_b, "bios_int08", 0);
    EXPECT_EQ(far_resolve(0xF000, 0xFEA5), routine_b);
    EXPECT_EQ(far_lookup(0xF000, 0xFEA5)->key, 0xE800 * 16 + 0xFEA5);

    // Addresses whose slots collide are all kept (linear probing).
    std::vector<uint32_t> keys;
    for (uint32_t k = 0; keys.size() < 40 && k < 0x100000; ++k)
        if (((k * 0x9E3779B1u) >> 20) == 7) keys.push_back(k);
    for (uint32_t k : keys) far_register(uint16_t(k >> 4), uint16_t(k & 15), routine_a, "collider", 0);
    for (uint32_t k : keys) {
        const FarEntry* e = far_lookup(uint16_t((k >> 4) + 0x0800), uint16_t(k & 15));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(uint32_t(e->key), k);
    }
}

TEST_F(Registry, AFullTableRefusesOnlyNewAddresses) {
    auto fill = [] {
        for (uint32_t k = 0; k < FAR_REGISTRY_SLOTS; ++k) far_register(uint16_t(k), 0, routine_a, "filler", 0);
    };
    // Registering a present address in a full table returns quietly.
    EXPECT_EXIT(
        {
            fill();
            far_register(0x0005, 0x0000, routine_b, "again", 0);
            std::exit(far_resolve(0x0805, 0) == routine_a ? 7 : 8);
        },
        testing::ExitedWithCode(7), "^$");
    EXPECT_EXIT(
        {
            fill();
            far_register(0x0000, 0x0001, routine_b, "one more", 0);
        },
        testing::ExitedWithCode(1), "^far_register: table full\n$");
}

TEST_F(Registry, CallFarPushesTheReturnAddressSwitchesAndRestoresCs) {
    far_register(0x0123, 0x0010, routine_a, "f_0123_0010", 0);
    far_register(0x0123, 0x0020, changes_cs, "f_0123_0020", 0);
    cpu.CS = 0x1111;
    uint16_t sp = cpu.SP;
    // The routine argument is null for a native: the registry supplies it.
    recomp::push(&cpu, 0xAAAA);
    call_far(&cpu, nullptr, 0x0123, 0x0010, 0x1111, 0x0042);
    EXPECT_EQ(seen_cs, 0x0923);
    EXPECT_EQ(cpu.CS, 0x1111);
    EXPECT_EQ(cpu.SP, uint16_t(sp - 2));                      // the callee removed only the return address
    EXPECT_EQ(mem_read16(cpu.SS, uint16_t(sp - 4)), 0x1111);  // CS pushed first
    EXPECT_EQ(mem_read16(cpu.SS, uint16_t(sp - 6)), 0x0042);  // then IP

    call_far(&cpu, changes_cs, 0x0123, 0x0020, 0x1111, 0x0050);
    EXPECT_EQ(cpu.CS, 0x1111);

    // Through memory: the target segment is absolute.
    call_far_indirect(&cpu, 0x0923, 0x0010, 0x1111, 0x0060);
    EXPECT_EQ(seen_cs, 0x0923);
    EXPECT_EQ(cpu.CS, 0x1111);
    EXPECT_EQ(events, (std::vector<std::string>{"a", "changes_cs", "a"}));

    // The host's call: the same stack effect.
    cpu.CS = 0x2222;
    far_call(&cpu, 0x0923, 0x0010, 0xF000, 0xFFF0);
    EXPECT_EQ(cpu.CS, 0x2222);
    EXPECT_EQ(mem_read16(cpu.SS, uint16_t(sp - 4)), 0xF000);
    EXPECT_EQ(mem_read16(cpu.SS, uint16_t(sp - 6)), 0xFFF0);
}

namespace {

int intercept_calls = 0;
int intercept_all(CpuState* cpu, int kind, uint16_t rel_seg, uint16_t off) {
    ++intercept_calls;
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(rel_seg, 0x0123);
    EXPECT_EQ(off, 0x0010);
    cpu->SP = uint16_t(cpu->SP + 4);  // does the call itself, RETF included
    cpu->AX = 0x7777;
    return 1;
}
int intercept_none(CpuState*, int, uint16_t, uint16_t) {
    ++intercept_calls;
    return 0;
}

std::vector<std::string> traced;
void record_trace(CpuState*, uint16_t rel_seg, uint16_t off, const char* name) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04X:%04X %s", rel_seg, off, name ? name : "(null)");
    traced.push_back(buf);
}

}  // namespace

TEST_F(Registry, InterceptHookAndTraceSeeTheCallFirst) {
    far_register(0x0123, 0x0010, routine_a, "f_0123_0010", 0);
    far_register(0x0123, 0x0020, routine_b, "f_0123_0020", 0);
    traced.clear();
    intercept_calls = 0;
    trace_hook = record_trace;

    call_intercept_hook = intercept_all;
    uint16_t sp = cpu.SP;
    call_far(&cpu, routine_a, 0x0123, 0x0010, 0x1111, 0x0042);
    EXPECT_EQ(intercept_calls, 1);
    EXPECT_EQ(cpu.AX, 0x7777);
    EXPECT_EQ(cpu.SP, sp);
    EXPECT_TRUE(events.empty());  // neither run
    EXPECT_TRUE(traced.empty());  // nor traced

    call_intercept_hook = intercept_none;
    call_far(&cpu, nullptr, 0x0123, 0x0010, 0x1111, 0x0042);
    // A given routine runs, and the registry still names it in the trace.
    call_far(&cpu, routine_b, 0x0123, 0x0020, 0x1111, 0x0044);
    call_far_indirect(&cpu, 0x0923, 0x0020, 0x1111, 0x0046);
    EXPECT_EQ(intercept_calls, 4);
    EXPECT_EQ(events, (std::vector<std::string>{"a", "b", "b"}));
    EXPECT_EQ(traced,
              (std::vector<std::string>{"0123:0010 f_0123_0010", "0123:0020 f_0123_0020", "0123:0020 f_0123_0020"}));

    // The host's far_call uses neither hook.
    far_call(&cpu, 0x0923, 0x0010, 0xF000, 0xFFF0);
    EXPECT_EQ(intercept_calls, 4);
    EXPECT_EQ(traced.size(), 3u);
}

TEST_F(Registry, TraceFileLinesAndTheUnresolvedCall) {
    TempDir dir;
    std::string path = dir.file("trace.txt");
    far_register(0x0123, 0x0010, routine_a, "f_0123_0010", 0);
    ASSERT_TRUE(trace_open(path.c_str()));
    EXPECT_DEATH(
        {
            call_far(&cpu, nullptr, 0x0123, 0x0010, 0x1111, 0x0042);
            call_far(&cpu, nullptr, 0x1234, 0x0056, 0x1111, 0x0044);
        },
        "^call to 1234:0056: no recompiled or native function\n$");
    trace_close();

    // The dying child traced both calls, the unresolved one with "?",
    // before it aborted.
    std::ifstream in(path);
    std::string l1, l2, rest;
    std::getline(in, l1);
    std::getline(in, l2);
    std::getline(in, rest);
    std::regex line("^ *[0-9]+\\.[0-9]{4} (.*)$");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l1, m, line)) << l1;
    EXPECT_EQ(m[1], "0123:0010 f_0123_0010");
    EXPECT_GE(l1.find(" 0123:0010"), 9u);  // seconds at least 9 wide, 4 decimals
    ASSERT_TRUE(std::regex_match(l2, m, line)) << l2;
    EXPECT_EQ(m[1], "1234:0056 ?");
    EXPECT_TRUE(rest.empty());

    // A file that cannot be opened: no trace, and the run goes on.
    EXPECT_FALSE(trace_open(dir.file("missing/trace.txt").c_str()));
    EXPECT_EQ(trace_hook, nullptr);
}

TEST_F(Registry, FatalReportsOfTheCallMachinery) {
    EXPECT_DEATH(far_call(&cpu, 0x1A34, 0x0056, 0xF000, 0xFFF0),
                 "^far_call: no function at 1A34:0056 \\(image 1234:0056\\)\n$");
    far_register(0x0123, 0x0010, nullptr, "no routine", 0);
    EXPECT_DEATH(far_call(&cpu, 0x0923, 0x0010, 0xF000, 0xFFF0),
                 "^far_call: no function at 0923:0010 \\(image 0123:0010\\)\n$");
    EXPECT_DEATH(call_far_indirect(&cpu, 0x0700, 0x0056, 0x1111, 0x0044),
                 "^call to FF00:0056: no recompiled or native function\n$");
    EXPECT_DEATH(recomp::computed_jump_fault(&cpu, 0x1ABCD), "^recomp fault 4 \\(computed jmp\\) at image 1ABCD\n$");
    EXPECT_DEATH(recomp_fault(&cpu, 2, 0x00175, "div16"), "^recomp fault 2 \\(div16\\) at image 00175\n$");
}

// ---- interrupt handlers ------------------------------------------------------------

namespace {

int max_depth_seen = 0;
int nest_target = 0;
// Runs itself nested until the depth reaches nest_target.
void nesting_handler(CpuState* cpu) {
    max_depth_seen = std::max(max_depth_seen, interrupt_depth());
    if (interrupt_depth() < nest_target) run_interrupt_handler(cpu, nesting_handler);
}

// The chained handler: ends with IRET, removing the interrupt frame.
void chained_handler(CpuState* cpu) {
    note("chained");
    recomp::iret(cpu);
}

// A handler that chains: it runs the next handler under a fresh jump point
// and then abandons its own frame, as _chain_intr does.
void chaining_handler(CpuState* cpu) {
    note("chaining");
    EXPECT_EQ(interrupt_depth(), 1);
    run_interrupt_handler(cpu, chained_handler);
    EXPECT_EQ(interrupt_depth(), 1);
    interrupt_unwind(cpu);
    note("after unwind");  // never reached
}

// Unwinds from two routine frames below the handler.
void deep_callee(CpuState* cpu) {
    note("deep");
    interrupt_unwind(cpu);
    note("after deep unwind");
}
void handler_with_callee(CpuState* cpu) {
    note("handler");
    cpu->SP = uint16_t(cpu->SP - 10);  // the guest stack as the unwinding code leaves it
    call_far(cpu, deep_callee, 0x0123, 0x0040, 0x0923, 0x0033);
    note("after callee");
}

}  // namespace

TEST_F(Registry, HandlersNestSixteenDeepAndNoFurther) {
    max_depth_seen = 0;
    nest_target = MAX_INTERRUPT_DEPTH;
    run_interrupt_handler(&cpu, nesting_handler);
    EXPECT_EQ(max_depth_seen, 16);
    EXPECT_EQ(interrupt_depth(), 0);
    nest_target = MAX_INTERRUPT_DEPTH + 1;
    EXPECT_DEATH(run_interrupt_handler(&cpu, nesting_handler), "^interrupt nesting too deep\n$");
}

TEST_F(Registry, UnwindAbandonsTheInnermostHandler) {
    interrupt_unwind(&cpu);  // at depth 0: nothing happens
    EXPECT_EQ(interrupt_depth(), 0);

    // Reached through call_far as a simulated interrupt (PUSHF, CALL FAR):
    // the flags-1 entry runs as a handler.
    far_register(0x0123, 0x0100, chaining_handler, "f_0123_0100", FAR_FLAG_INTERRUPT);
    cpu.CS = 0x1111;
    uint16_t sp = cpu.SP;
    recomp::pushf(&cpu);
    call_far(&cpu, nullptr, 0x0123, 0x0100, 0x1111, 0x0070);
    EXPECT_EQ(events, (std::vector<std::string>{"chaining", "chained"}));
    EXPECT_EQ(interrupt_depth(), 0);
    EXPECT_EQ(cpu.CS, 0x1111);
    EXPECT_EQ(cpu.SP, sp);  // the chained handler's IRET removed the frame

    // Unwinding from a routine that the handler called abandons both frames
    // and leaves the guest stack as it was.
    events.clear();
    sp = cpu.SP;
    run_interrupt_handler(&cpu, handler_with_callee);
    EXPECT_EQ(events, (std::vector<std::string>{"handler", "deep"}));
    EXPECT_EQ(interrupt_depth(), 0);
    EXPECT_EQ(cpu.SP, uint16_t(sp - 14));  // 10 bytes of the handler, the callee's return address
}

// ---- poll ----------------------------------------------------------------------------

namespace {
std::vector<uint32_t> poll_addrs;
void record_poll(CpuState*, uint32_t addr) { poll_addrs.push_back(addr); }
}  // namespace

TEST_F(Registry, PollReloadsTheBudgetAndCallsTheHookWhenSet) {
    EXPECT_EQ(poll_budget, 1024);
    poll_budget = 3;
    poll(&cpu, 0x12345);  // no hook yet: only the reload
    EXPECT_EQ(poll_budget, 1024);

    poll_addrs.clear();
    poll_hook = record_poll;
    for (int i = 0; i < 3000; ++i) recomp::back_edge(&cpu, image_address(0x04A4, 0x0B80));
    EXPECT_EQ(poll_addrs, (std::vector<uint32_t>{0x055C0, 0x055C0}));
    EXPECT_EQ(poll_budget, 1024 - (3000 - 2048));
}

TEST_F(Registry, LoopsThatWriteALotPollEveryQuantumOfBytes) {
    poll_addrs.clear();
    poll_hook = record_poll;
    // Eight bytes a pass: the quantum of 4,096 bytes comes after 512
    // back-edges, before the budget runs out.
    for (int i = 0; i < 1100; ++i) {
        for (int b = 0; b < 8; ++b) mem_write8(0x2000, uint16_t(8 * i + b), 1);
        recomp::back_edge(&cpu, 0x01000);
    }
    EXPECT_EQ(poll_addrs, (std::vector<uint32_t>{0x01000, 0x01000}));
    EXPECT_EQ(poll_budget, 1024 - (1100 - 1024));

    // A long string copy polls between elements only for its writes.
    poll_addrs.clear();
    for (int i = 0; i < 10000; ++i) {
        mem_write8(0x3000, uint16_t(i), 2);
        recomp::string_poll(&cpu, 0x02000);
    }
    EXPECT_EQ(poll_addrs, (std::vector<uint32_t>{0x02000, 0x02000}));
    EXPECT_EQ(guest_write_count - poll_write_mark, 8800u + 10000u - 4 * POLL_WRITE_QUANTUM);
}

// ---- waiting loops ------------------------------------------------------------------

namespace {
constexpr uint32_t LOOP_A = 0x055C0, LOOP_B = 0x05600, HANDLER_LOOP = 0x0C000;
int edge_no = 0;             // back-edges taken so far
std::vector<int> polled_at;  // the back-edge of every poll
uint32_t seen_writes = 0, seen_ports = 0;
bool handler_due = false;

// A timer handler's wait: spins until the poll has come twice more, then
// writes a byte and returns.
void waiting_handler(CpuState* cpu) {
    const size_t until = polled_at.size() + 2;
    while (polled_at.size() < until) {
        ++edge_no;
        recomp::back_edge(cpu, HANDLER_LOOP);
    }
    mem_write8(0x2000, 0x0100, 1);
}

// The host's view: the loop that polled has only been waiting when it
// wrote nothing since the previous poll.
void waiting_hook(CpuState* cpu, uint32_t) {
    polled_at.push_back(edge_no);
    const bool waits = guest_write_count == seen_writes && port_write_count == seen_ports;
    if (handler_due) {
        handler_due = false;
        run_interrupt_handler(cpu, waiting_handler);
    }
    seen_writes = guest_write_count;
    seen_ports = port_write_count;
    if (waits) poll_loop_waits();
}

std::vector<int> every(int from, int to, int step) {
    std::vector<int> v;
    for (int n = from; n <= to; n += step) v.push_back(n);
    return v;
}
}  // namespace

TEST_F(Registry, AWaitingLoopPollsAfterAFewBackEdgesAndOtherwiseWhereTheBudgetSays) {
    // Until back-edge `from` the loop at LOOP_A writes nothing; from there
    // on it takes back-edge `then_addr` and writes what `then_writes` says
    // each pass: '-' nothing, 'm' a memory byte, 'p' a port byte.
    struct Case {
        const char* what;
        int from;
        uint32_t then_addr;
        char then_writes;
        int edges;
        std::vector<int> polls;
    };
    const Case cases[] = {
        {"it only waits: a poll every four", 1 << 30, LOOP_A, '-', 1100, every(1024, 1100, 4)},
        {"released, it writes memory", 1025, LOOP_A, 'm', 2100, {1024, 2048}},
        {"released, it writes a port", 1025, LOOP_A, 'p', 2100, {1024, 2048}},
        {"it leaves for a loop that writes", 1025, LOOP_B, 'm', 2100, {1024, 2048}},
        {"it leaves for another wait", 1025, LOOP_B, '-', 2060, {1024, 2048, 2052, 2056, 2060}},
        {"released after a few polls: a budget after the last", 1033, LOOP_A, 'm', 2100, {1024, 1028, 1032, 2056}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        poll_hook = waiting_hook;
        polled_at.clear();
        seen_writes = guest_write_count;
        seen_ports = port_write_count;
        for (edge_no = 1; edge_no <= c.edges; ++edge_no) {
            const bool then = edge_no >= c.from;
            if (then && c.then_writes == 'm') mem_write8(0x2000, uint16_t(edge_no), 1);
            if (then && c.then_writes == 'p') port_out8(0x3C9, 0);
            recomp::back_edge(&cpu, then ? c.then_addr : LOOP_A);
        }
        EXPECT_EQ(polled_at, c.polls);
    }
}

TEST_F(Registry, AHandlerLeftWaitingHandsBackTheBudgetOfItsLastPoll) {
    // The poll at back-edge 1024 runs a handler that waits through two
    // polls of its own (at 2048 and, spinning, 2052) and returns. The loop
    // it interrupted writes from then on: its next poll comes a budget
    // after the handler's last poll.
    poll_hook = waiting_hook;
    polled_at.clear();
    seen_writes = guest_write_count;
    seen_ports = port_write_count;
    handler_due = false;
    for (edge_no = 1; edge_no <= 3100; ++edge_no) {
        handler_due = edge_no == 1024;
        if (edge_no > 2052) mem_write8(0x2000, uint16_t(edge_no), 1);
        recomp::back_edge(&cpu, LOOP_A);
    }
    EXPECT_EQ(polled_at, (std::vector<int>{1024, 2048, 2052, 3076}));
}

TEST_F(Registry, TraceStopsAtItsSizeLimitWithOneLine) {
    TempDir dir;
    const std::string path = dir.file("trace.txt");
    far_register(0x0123, 0x0010, routine_a, "f_0123_0010", 0);
    ASSERT_TRUE(trace_open(path.c_str()));
    trace_limit_bytes = 100;  // about three lines
    testing::internal::CaptureStderr();
    for (int i = 0; i < 50; ++i) call_far(&cpu, nullptr, 0x0123, 0x0010, 0x1111, 0x0042);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "trace: the call trace reached its limit of 100 bytes; later calls are not written\n");
    trace_close();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().size(), 4u * 32u) << "the line that crossed the limit is the last";
    EXPECT_EQ(events.size(), 50u) << "the calls themselves go on";
}
