// A small stand-in for the C-library natives that the game services call,
// registered at their entry addresses: files under one host folder, arena
// memory, strings, ports and vectors, long arithmetic. Every call is logged
// by name with its argument words, so tests can check what a routine asked
// for and in which order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/machine.h"

struct NativeCall {
    std::string name;
    uint16_t args[6];
};

struct ClibDoubles {
    std::string folder;                // files resolve here, case-insensitively
    std::vector<NativeCall> calls;     // every native call, in order
    std::string out;                   // what puts wrote
    int fmalloc_fail_after = -1;       // >= 0: that many more _fmalloc calls succeed
    bool allocmem_fails = false;
    std::vector<uint16_t> freed;       // segments passed to _ffree
};

extern ClibDoubles clib;

// Registers the doubles and starts an arena over 0x2600..0xA000.
void install_clib_doubles(const std::string& folder);

// Names of the calls logged so far, in order, optionally only those given.
std::vector<std::string> call_names(const std::vector<std::string>& only = {});
int count_calls(const std::string& name);

// Runs a guest routine that may end the program; returns the exit code, or
// -1 when it returned normally.
int run_until_exit(CpuState* cpu, uint16_t rel_seg, uint16_t off);
