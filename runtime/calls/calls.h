// The far registry and the call machinery: how one guest routine reaches
// another (recompiled or native), how interrupt handlers run and unwind,
// the poll point of loops, and the fatal faults of recompiled code.
#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/cpu/cpu.h"

using GuestRoutine = void (*)(CpuState* cpu);

struct FarEntry {
    int32_t key;  // image address, -1 for an empty slot
    GuestRoutine routine;
    const char* name;
    uint32_t flags;  // bit 0: runs as an interrupt handler
};

constexpr uint32_t FAR_FLAG_INTERRUPT = 1;
constexpr int FAR_REGISTRY_SLOTS = 4096;
constexpr int MAX_INTERRUPT_DEPTH = 16;
constexpr int32_t POLL_BUDGET_RELOAD = 1024;

// Paragraph at which the DOS image lies (0x0800 at run time); names and
// native entries use segments relative to it.
extern uint16_t load_segment;

// Image address of a load-relative seg:off.
inline uint32_t image_address(uint16_t rel_seg, uint16_t off) { return uint32_t(rel_seg) * 16 + off; }

void far_register(uint16_t rel_seg, uint16_t off, GuestRoutine routine, const char* name, uint32_t flags);
void far_register_native(uint16_t rel_seg, uint16_t off, GuestRoutine routine, const char* name);
void far_register_abs(uint16_t abs_seg, uint16_t off, GuestRoutine routine, const char* name, uint32_t flags);
const FarEntry* far_lookup(uint16_t abs_seg, uint16_t off);
GuestRoutine far_resolve(uint16_t abs_seg, uint16_t off);

void far_call(CpuState* cpu, uint16_t abs_seg, uint16_t off, uint16_t ret_cs, uint16_t ret_ip);
void call_far(CpuState* cpu, GuestRoutine routine, uint16_t rel_seg, uint16_t off, uint16_t ret_cs, uint16_t ret_ip);
void call_far_indirect(CpuState* cpu, uint16_t abs_seg, uint16_t off, uint16_t ret_cs, uint16_t ret_ip);
[[noreturn]] void call_unresolved(uint16_t rel_seg, uint16_t off);

void run_interrupt_handler(CpuState* cpu, GuestRoutine routine);
int interrupt_depth();
void interrupt_unwind(CpuState* cpu);

// The poll point of loops. Besides the back-edge budget, a loop (or a long
// string copy) polls once it has written POLL_WRITE_QUANTUM bytes since
// the previous poll, so code that draws a lot between back-edges still
// takes interrupts as often as the PC's slow video writes allowed.
constexpr uint32_t POLL_WRITE_QUANTUM = 4096;
extern int32_t poll_budget;
extern uint32_t poll_write_mark;  // guest_write_count after the last poll
void poll(CpuState* cpu, uint32_t image_addr);

// Told by the poll hook, during a poll, that the loop which polled has only
// been waiting (it wrote neither memory nor ports since the poll before)
// and that nothing it reads can change before the next poll. While it
// keeps spinning on the same back-edge without writing anything, that next
// poll comes after POLL_SPIN_EDGES back-edges instead of the budget's
// 1,024: the iterations in between could only repeat one another. Once it
// writes or leaves, the next poll comes where the budget would have
// brought it, so the polls fall where they always do.
constexpr int32_t POLL_SPIN_EDGES = 4;
void poll_loop_waits();

[[noreturn]] void recomp_fault(CpuState* cpu, int kind, uint32_t image_addr, const char* name);

// Hooks: empty until set.
extern int (*call_intercept_hook)(CpuState* cpu, int kind, uint16_t rel_seg, uint16_t off);
extern void (*trace_hook)(CpuState* cpu, uint16_t rel_seg, uint16_t off, const char* name);
extern void (*poll_hook)(CpuState* cpu, uint32_t image_addr);

// The call trace of "--trace-calls": trace_open installs trace_call as the
// trace hook when the file opens (false, with the reason in errno, when it
// does not); `path` must stay valid while the trace is open. The lines go
// to the trace's file, a capture (runtime/host/capture.h), which reports a
// write that fails and then takes no more. A trace stops growing at
// trace_limit_bytes (1 GiB), with one line on stderr, so a run stuck in a
// loop of calls cannot fill the disk.
extern uint64_t trace_limit_bytes;
void trace_call(CpuState* cpu, uint16_t rel_seg, uint16_t off, const char* name);
bool trace_open(const char* path);
// Closes the trace; false, with the reason in errno, when the trace
// opened last could not be written whole.
bool trace_close();

// Empties the registry, the hooks, the interrupt slots and the trace, and
// reloads the poll budget: a fresh machine for tests.
void calls_reset();
