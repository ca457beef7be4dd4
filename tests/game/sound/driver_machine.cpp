/*
 * Runs the music driver on a headless machine whose timer interrupts arrive while guest code
 * polls. Tests enter routines through call, and log_call adds the traced calls to driver_log,
 * which calls_to and sequence filter afterwards. When the scheduler reaches the music tick, its
 * double notes the machine state in tick_seen and acts out the next step of tick_script. The logs
 * and the script are globals because the hook and the doubles are plain functions.
 */
#include "driver_machine.h"

#include <cstdio>
#include <cstring>

#include "game/routines.h"
#include "image/builtin_image.h"
#include "runtime/calls/recomp.h"
#include "runtime/clib/clib.h"
#include "runtime/host/clock.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"
#include "runtime/pc/bios.h"

std::vector<DriverCall> driver_log;
std::vector<TickStep> tick_script;
std::vector<TickSeen> tick_seen;

namespace {

constexpr uint16_t LOOP_SEG = 0x0300;  // the test's waiting loop
// Carries the target from wait_interrupts to wait_loop, which receives only the CPU state.
uint64_t wait_target = 0;
constexpr uint64_t WAIT_LIMIT_US = 60000000;  // a wait that never ends gives up after a virtual minute

// Polls until `until` timer interrupts have been delivered or the virtual
// clock has run on too far.
void poll_until(CpuState* cpu, uint64_t until, uint32_t jump) {
    // The limit counts from the start of this wait. If the target is already reached, the loop
    // does not poll at all.
    const uint64_t give_up = host_time_us() + WAIT_LIMIT_US;
    while (host_counters.timer_irqs < until && host_time_us() < give_up) recomp::back_edge(cpu, jump);
}

// Sets no result, so AX keeps the value it had at the call.
void answer(CpuState* cpu) { recomp::retf(cpu); }

void log_call(CpuState* cpu, uint16_t rel_seg, uint16_t off, const char*) {
    // SP points at the return IP, followed by CS and the arguments. Two argument words are always
    // taken; for a routine with fewer, the rest is whatever lies above on the stack.
    const uint16_t sp = cpu->SP;
    driver_log.push_back({rel_seg,
                          off,
                          mem_read16(cpu->SS, sp),
                          mem_read16(cpu->SS, uint16_t(sp + 2)),
                          {mem_read16(cpu->SS, uint16_t(sp + 4)), mem_read16(cpu->SS, uint16_t(sp + 6))}});
}

void music_tick(CpuState* cpu) {
    const uint16_t sc = uint16_t(load_segment + gd::SCHED_REL);
    // Recorded before polling, so it shows the state at entry, not after the interrupts let in
    // below.
    tick_seen.push_back(
        {cpu->SS, cpu->SP, cpu->IF, mem_read8(sc, gd::sched::busy), mem_read16(sc, gd::sched::countdown)});
    TickStep step{0, 1};
    // The call has already been added, so the first one, at size 1, takes entry 0.
    if (tick_seen.size() <= tick_script.size()) step = tick_script[tick_seen.size() - 1];
    poll_until(cpu, host_counters.timer_irqs + uint64_t(step.interrupts), image_address(0x030C, 0x0FB0));
    // Set after the wait, so interrupt handlers that ran meanwhile cannot disturb the result.
    cpu->AX = step.result;
    recomp::retf(cpu);
}

void wait_loop(CpuState* cpu) {
    poll_until(cpu, wait_target, image_address(LOOP_SEG, 0x0020));
    recomp::retf(cpu);
}

// The routines of the sequencer, the back-ends and the voice driver that
// the driver calls.
constexpr struct {
    uint16_t seg, off;
} doubles[] = {{0x030C, 0x030C}, {0x030C, 0x040C}, {0x1129, 0x0000}, {0x1129, 0x0037}, {0x1129, 0x00CF},
               {0x1265, 0x000E}, {0x1265, 0x02FF}, {0x1265, 0x04DF}, {0x113E, 0x0056}};

}  // namespace

void DriverMachine::SetUp() {
    MachineTest::SetUp();
    // Some tests call SetUp again for each case, so the logs are emptied here.
    driver_log.clear();
    tick_script.clear();
    tick_seen.clear();
    std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
    clib_register();
    // Doubles go in before the recompiled routines because the registry keeps the first routine of
    // an address.
    for (auto d : doubles) register_double(d.seg, d.off, answer);
    register_double(0x030C, 0x0F95, music_tick, "music tick");
    register_double(LOOP_SEG, 0x0010, wait_loop, "wait loop");
    register_recompiled();
    host_options.headless = 1;
    bios_setup();
    trace_hook = log_call;
}

void DriverMachine::TearDown() { host_options = HostOptions{}; }

void DriverMachine::call(uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args) {
    push_args(&cpu, args);
    call_guest(&cpu, rel_seg, off);
    cpu.SP = uint16_t(cpu.SP + 2 * args.size());
}

void DriverMachine::wait_interrupts(uint64_t n) {
    // Counts from now: after 5 interrupts, n = 2 waits for the seventh.
    wait_target = host_counters.timer_irqs + n;
    call_guest(&cpu, LOOP_SEG, 0x0010);
}

std::vector<DriverCall> DriverMachine::calls_to(uint16_t rel_seg, uint16_t off) const {
    std::vector<DriverCall> out;
    for (const DriverCall& c : driver_log)
        if (c.rel_seg == rel_seg && c.off == off) out.push_back(c);
    return out;
}

std::vector<std::string> DriverMachine::sequence(std::initializer_list<uint32_t> image_addrs, int nargs) const {
    std::vector<std::string> out;
    for (const DriverCall& c : driver_log) {
        bool wanted = false;
        // Compares linear addresses, segment * 16 + offset, so 1129:00CF is matched by 0x1135F.
        for (uint32_t a : image_addrs) wanted |= a == image_address(c.rel_seg, c.off);
        if (!wanted) continue;
        char buf[48];
        if (nargs == 0)
            std::snprintf(buf, sizeof buf, "%04X:%04X", c.rel_seg, c.off);
        else if (nargs == 1)
            std::snprintf(buf, sizeof buf, "%04X:%04X(%X)", c.rel_seg, c.off, c.args[0]);
        else
            std::snprintf(buf, sizeof buf, "%04X:%04X(%X,%X)", c.rel_seg, c.off, c.args[0], c.args[1]);
        out.push_back(buf);
    }
    return out;
}
