/*
 * Records guest far calls through one intercept hook and can answer chosen calls itself to fake a
 * failure. install_clib clears the shared log and sets the hooks, so it has to run before a test
 * sets an injected failure and before run_until_exit, which relies on the exit hook set there.
 */
#include "call_log.h"

#include <csetjmp>

#include "runtime/calls/native_entries.h"
#include "runtime/clib/clib.h"
#include "runtime/dos/dos.h"
#include "runtime/dos/dos_alloc.h"
#include "runtime/host/exit.h"

CallLog clib;

namespace {

// The far return address takes the first 4 bytes at SS:SP, so argument word 0 is at SP+4 and word
// 2 at SP+8.
uint16_t a(const CpuState* cpu, int n) { return mem_read16(cpu->SS, uint16_t(cpu->SP + 4 + 2 * n)); }

bool is(native::Entry e, uint16_t rel_seg, uint16_t off) { return e.seg == rel_seg && e.off == off; }

int log_call(CpuState* cpu, int, uint16_t rel_seg, uint16_t off) {
    const FarEntry* e = far_lookup(uint16_t(load_segment + rel_seg), off);
    LoggedCall c{e && e->name ? e->name : "?", {}};
    for (int i = 0; i < 6; ++i) c.args[i] = a(cpu, i);
    clib.calls.push_back(c);

    if (is(native::puts, rel_seg, off)) {
        char text[512];
        guest_string(a(cpu, 1), a(cpu, 0), text, sizeof text);
        clib.out += std::string(text) + "\n";
    } else if (is(native::ffree, rel_seg, off) && a(cpu, 0) == 0 && a(cpu, 1) != 0) {
        clib.freed.push_back(a(cpu, 1));
    } else if (is(native::fmalloc, rel_seg, off) && clib.fmalloc_fail_after >= 0) {
        // The count drops on each call: set to 2, two calls pass, the third sees 0 and fails, and
        // the -1 left behind turns the injection off.
        if (clib.fmalloc_fail_after-- == 0) {
            cpu->AX = cpu->DX = 0;
            // Does the work of a far return by dropping the 4-byte return address; the arguments
            // stay on the stack for the caller to remove.
            cpu->SP = uint16_t(cpu->SP + 4);
            return 1;
        }
    } else if (is(native::dos_allocmem, rel_seg, off) && clib.allocmem_fails) {
        mem_write16(a(cpu, 2), a(cpu, 1), dos_largest_free());
        cpu->AX = 8;
        cpu->SP = uint16_t(cpu->SP + 4);
        return 1;
    }
    return 0;
}

}  // namespace

void install_clib(const std::string& folder) {
    clib = CallLog{};
    clib_register();
    clib_files_reset();
    dos_set_game_dir(folder.c_str());
    dos_exit_hook = exit_to_main;
    call_intercept_hook = log_call;
}

std::vector<std::string> call_names(const std::vector<std::string>& only) {
    std::vector<std::string> v;
    for (const LoggedCall& c : clib.calls) {
        bool keep = only.empty();
        for (const std::string& o : only) keep = keep || o == c.name;
        if (keep) v.push_back(c.name);
    }
    return v;
}

int count_calls(const std::string& name) {
    int n = 0;
    for (const LoggedCall& c : clib.calls) n += c.name == name;
    return n;
}

int run_until_exit(CpuState* cpu, uint16_t rel_seg, uint16_t off) {
    if (setjmp(main_env) == 0) {
        call_guest(cpu, rel_seg, off);
        return -1;
    }
    return exit_code;
}
