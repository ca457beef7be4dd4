// The C-library natives over a temporary game folder, with every far call
// logged by name and argument words (the registry's name for natives and
// recompiled routines alike), so tests can check what a routine asked for
// and in which order. A few failures can be injected.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/machine.h"

struct LoggedCall {
    std::string name;
    uint16_t args[6];
};

struct CallLog {
    std::vector<LoggedCall> calls;  // every far call, in order
    std::string out;                // what puts wrote
    int fmalloc_fail_after = -1;    // >= 0: that many more _fmalloc calls succeed
    bool allocmem_fails = false;
    std::vector<uint16_t> freed;  // segments passed to _ffree
};

extern CallLog clib;

// Registers the C-library natives rooted at the folder and logs every
// call from then on.
void install_clib(const std::string& folder);

// Names of the calls logged so far, in order, optionally only those given.
std::vector<std::string> call_names(const std::vector<std::string>& only = {});
int count_calls(const std::string& name);

// Runs a guest routine that may end the program; returns the exit code, or
// -1 when it returned normally.
int run_until_exit(CpuState* cpu, uint16_t rel_seg, uint16_t off);
