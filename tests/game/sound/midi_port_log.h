// The MPU-401 as the MIDI tests see it: test doubles of the inp and outp
// natives that log every port access in order and can play a scripted
// interface. Reads that no script answers come from the emulated PC's
// port layer, where nothing sits behind 330h and 331h.
#pragma once
#include <cstdint>
#include <deque>
#include <ostream>
#include <vector>

#include "support/machine.h"

struct PortAccess {
    bool write;
    uint16_t port;
    uint8_t value;
    bool operator==(const PortAccess&) const = default;
};
void PrintTo(const PortAccess& a, std::ostream* os);

struct MpuScript {
    std::deque<uint8_t> status;  // next reads of 331h
    std::deque<uint8_t> data;    // next reads of 330h
    int status_default = -1;     // >= 0: what 331h reads once the script is spent
};

extern std::vector<PortAccess> port_log;
extern MpuScript mpu;

// Registers the doubles at the natives' addresses and clears log and script.
void install_port_doubles();

// Helpers for expected sequences.
inline PortAccess rd(uint16_t port, uint8_t value) { return {false, port, value}; }
inline PortAccess wr(uint16_t port, uint8_t value) { return {true, port, value}; }
void append(std::vector<PortAccess>& v, int times, PortAccess a);

// The bytes written to the data port, in order.
std::vector<uint8_t> midi_bytes_sent();
int count_reads(uint16_t port);

// Calls a routine with word arguments pushed right to left and removed
// afterwards, checking that the stack comes back balanced and that the
// registers the calling convention keeps are kept.
void call_routine(CpuState* cpu, uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args = {});
