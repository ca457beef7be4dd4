// A headless machine for the music driver and its scheduler: the built-in
// image, the C-library natives, the BIOS vectors and the host poll on the
// virtual clock, the recompiled routines, and doubles for the sequencer,
// the device back-ends and the voice driver. Every far call is logged with
// its return address and first argument words.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "image/game_data.h"
#include "support/machine.h"

struct DriverCall {
    uint16_t rel_seg, off;
    uint16_t ret_ip, ret_cs;
    uint16_t args[2];
};

// What the music tick double does on one call: the interrupts it lets
// come (with interrupts enabled) before it returns, and its result.
struct TickStep {
    int interrupts;
    uint16_t result;
};
// What the music tick double saw on one call.
struct TickSeen {
    uint16_t ss, sp;
    uint8_t interrupt_flag, busy;
    uint16_t countdown;
};

class DriverMachine : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    uint16_t fs() const { return uint16_t(load_segment + gd::FAR_DATA_REL); }
    uint16_t dg() const { return uint16_t(load_segment + gd::DGROUP_REL); }
    uint16_t sc() const { return uint16_t(load_segment + gd::SCHED_REL); }
    uint16_t sched16(uint16_t off) const { return mem_read16(sc(), off); }

    // Calls a routine with word arguments, removing them afterwards.
    void call(uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args = {});
    // Runs a main-flow loop that polls until `n` more timer interrupts
    // have been delivered.
    void wait_interrupts(uint64_t n);

    // Logged calls to one routine, in order.
    std::vector<DriverCall> calls_to(uint16_t rel_seg, uint16_t off) const;
    // Logged calls among the given routines ("seg:off" of each), in order,
    // as "SSSS:OOOO(a0,a1)".
    std::vector<std::string> sequence(std::initializer_list<uint32_t> image_addrs, int nargs) const;
};

extern std::vector<DriverCall> driver_log;
extern std::vector<TickStep> tick_script;  // used in order; 1 once it runs out
extern std::vector<TickSeen> tick_seen;
