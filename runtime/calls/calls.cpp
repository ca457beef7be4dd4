/*
 * Carries guest far calls between routines. A call pushes its return address, looks the target up
 * in a hash table keyed by image address and runs it as a host function with CS switched for the
 * duration. Interrupt handlers run behind a setjmp point, so interrupt_unwind can abandon one from
 * deep inside its host calls. poll gives the host its turn while guest code loops and resets the
 * budget and write mark that the loops count against. A call for which no routine is passed in or
 * registered ends the program.
 */
#include "runtime/calls/calls.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "runtime/host/capture.h"
#include "runtime/host/clock.h"
#include "runtime/memory/memory.h"
#include "runtime/pc/ports.h"

uint16_t load_segment = 0x0800;
int32_t poll_budget = POLL_BUDGET_RELOAD;
uint32_t poll_write_mark = 0;
uint64_t trace_limit_bytes = uint64_t(1) << 30;

int (*call_intercept_hook)(CpuState*, int, uint16_t, uint16_t) = nullptr;
void (*trace_hook)(CpuState*, uint16_t, uint16_t, const char*) = nullptr;
void (*poll_hook)(CpuState*, uint32_t) = nullptr;

namespace {

FarEntry registry[FAR_REGISTRY_SLOTS];
bool registry_ready = false;

// Jump points in the live run_interrupt_handler frames; only the entries below depth are valid.
std::jmp_buf* interrupt_slots[MAX_INTERRUPT_DEPTH];
int depth = 0;

// A waiting loop between two polls (poll_loop_waits): its back-edge, the
// budget as it would stand without the early poll, the back-edges it has
// spun since the poll and the port writes as they stood then.
struct Spin {
    bool on;
    uint32_t image_addr;
    int32_t budget;
    int32_t edges;
    uint32_t port_mark;
};
Spin spin{};
bool loop_waits = false;  // told during the current poll

// A call of poll while a waiting loop spins: true when the poll is due.
// back_edge counted the budget down to 0; string_poll leaves it at 1.
bool spin_poll_due(uint32_t image_addr) {
    const bool edge = poll_budget <= 0;
    if (edge) --spin.budget;
    if (edge && image_addr == spin.image_addr && guest_write_count == poll_write_mark &&
        port_write_count == spin.port_mark) {
        // From a fresh budget, spin.budget starts at 1024 and poll_budget at 1, so the next
        // back-edge comes straight here. The first three set the 1 again and the fourth makes the
        // poll due. If the loop writes before its second back-edge, poll_budget becomes 1022
        // instead, and the poll falls on the 1,024th back-edge after all.
        if (++spin.edges < POLL_SPIN_EDGES) {
            poll_budget = 1;
            return false;
        }
        return true;
    }
    // The loop wrote or left: the budget takes over where it would stand.
    spin.on = false;
    poll_budget = spin.budget;
    return poll_budget <= 0 || guest_write_count - poll_write_mark >= POLL_WRITE_QUANTUM;
}

uint64_t trace_bytes = 0;  // written to the trace's file so far

// The entry found last: waiting loops call one native hundreds of times
// in a row (the MPU-401's status reads). Entries are never changed once
// registered, so a found entry stays right until the registry is emptied.
const FarEntry* last_found = nullptr;

// Keeps the top 12 bits of the product, a slot from 0 to 4095; the shift must change with
// FAR_REGISTRY_SLOTS.
uint32_t slot_of(uint32_t key) { return (key * 0x9E3779B1u) >> 20; }

const FarEntry* lookup_key(uint32_t key) {
    if (!registry_ready) return nullptr;
    if (last_found && uint32_t(last_found->key) == key) return last_found;
    uint32_t slot = slot_of(key);
    for (int i = 0; i < FAR_REGISTRY_SLOTS; ++i) {
        const FarEntry& e = registry[slot];
        // far_register fills the first free slot of this same probe sequence and entries are not
        // removed singly, so an empty slot proves the key absent.
        if (e.key == -1) return nullptr;
        if (uint32_t(e.key) == key) return last_found = &e;
        slot = (slot + 1) & (FAR_REGISTRY_SLOTS - 1);
    }
    return nullptr;
}

// The common path of call_far and call_far_indirect once the return
// address is on the stack.
void dispatch(CpuState* cpu, GuestRoutine routine, uint16_t rel_seg, uint16_t off) {
    // The hook runs with the return address already pushed. A nonzero result ends the call, with
    // the stack as the hook left it.
    if (call_intercept_hook && call_intercept_hook(cpu, 1, rel_seg, off)) return;
    const FarEntry* e = lookup_key(image_address(rel_seg, off));
    uint32_t flags = e ? e->flags : 0;
    // A routine passed in wins over the registered one, but flags and name still come from the
    // registry.
    if (!routine && e) routine = e->routine;
    if (trace_hook) trace_hook(cpu, rel_seg, off, e ? e->name : nullptr);
    if (!routine) call_unresolved(rel_seg, off);
    // recomp::retf only moves SP past the return address, so CS has to be kept and put back here.
    uint16_t saved_cs = cpu->CS;
    cpu->CS = uint16_t(rel_seg + load_segment);
    if (flags & FAR_FLAG_INTERRUPT)
        run_interrupt_handler(cpu, routine);
    else
        routine(cpu);
    cpu->CS = saved_cs;
}

}  // namespace

// Linear probing from the hashed slot. The first registration of an address stays and later ones
// are ignored silently. The first call after a reset empties the table.
void far_register(uint16_t rel_seg, uint16_t off, GuestRoutine routine, const char* name, uint32_t flags) {
    if (!registry_ready) {
        for (FarEntry& e : registry) e = FarEntry{-1, nullptr, nullptr, 0};
        last_found = nullptr;
        registry_ready = true;
    }
    uint32_t key = image_address(rel_seg, off);
    uint32_t slot = slot_of(key);
    for (int i = 0; i < FAR_REGISTRY_SLOTS; ++i) {
        FarEntry& e = registry[slot];
        if (e.key == int32_t(key)) return;
        if (e.key == -1) {
            e = FarEntry{int32_t(key), routine, name, flags};
            return;
        }
        slot = (slot + 1) & (FAR_REGISTRY_SLOTS - 1);
    }
    std::fputs("far_register: table full\n", stderr);
    std::exit(1);
}

void far_register_native(uint16_t rel_seg, uint16_t off, GuestRoutine routine, const char* name) {
    far_register(rel_seg, off, routine, name, 0);
}

void far_register_abs(uint16_t abs_seg, uint16_t off, GuestRoutine routine, const char* name, uint32_t flags) {
    // The difference wraps below the load segment: 0040 - 0800 gives F840. far_lookup wraps the
    // same way, so the entry is found as long as load_segment has not changed in between.
    far_register(uint16_t(abs_seg - load_segment), off, routine, name, flags);
}

const FarEntry* far_lookup(uint16_t abs_seg, uint16_t off) {
    return lookup_key(image_address(uint16_t(abs_seg - load_segment), off));
}

GuestRoutine far_resolve(uint16_t abs_seg, uint16_t off) {
    const FarEntry* e = far_lookup(abs_seg, off);
    return e ? e->routine : nullptr;
}

// Unlike dispatch, this ignores the intercept and trace hooks and the interrupt flag.
void far_call(CpuState* cpu, uint16_t abs_seg, uint16_t off, uint16_t ret_cs, uint16_t ret_ip) {
    const FarEntry* e = far_lookup(abs_seg, off);
    if (!e || !e->routine) {
        std::fprintf(stderr, "far_call: no function at %04X:%04X (image %04X:%04X)\n", abs_seg, off,
                     uint16_t(abs_seg - load_segment), off);
        std::abort();
    }
    push16(cpu, ret_cs);
    push16(cpu, ret_ip);
    uint16_t saved_cs = cpu->CS;
    cpu->CS = abs_seg;
    e->routine(cpu);
    cpu->CS = saved_cs;
}

void call_far(CpuState* cpu, GuestRoutine routine, uint16_t rel_seg, uint16_t off, uint16_t ret_cs, uint16_t ret_ip) {
    push16(cpu, ret_cs);
    push16(cpu, ret_ip);
    dispatch(cpu, routine, rel_seg, off);
}

void call_far_indirect(CpuState* cpu, uint16_t abs_seg, uint16_t off, uint16_t ret_cs, uint16_t ret_ip) {
    uint16_t rel_seg = uint16_t(abs_seg - load_segment);
    push16(cpu, ret_cs);
    push16(cpu, ret_ip);
    dispatch(cpu, nullptr, rel_seg, off);
}

void call_unresolved(uint16_t rel_seg, uint16_t off) {
    std::fprintf(stderr, "call to %04X:%04X: no recompiled or native function\n", rel_seg, off);
    trace_file_flush();
    std::abort();
}

void run_interrupt_handler(CpuState* cpu, GuestRoutine routine) {
    if (depth >= MAX_INTERRUPT_DEPTH) {
        std::fputs("interrupt nesting too deep\n", stderr);
        std::abort();
    }
    std::jmp_buf jump_point;
    interrupt_slots[depth] = &jump_point;
    ++depth;
    // A normal return and the longjmp of interrupt_unwind both go on at --depth. The jump drops
    // the host frames in between, so they must hold no objects that need their destructors.
    if (setjmp(jump_point) == 0) routine(cpu);
    --depth;
}

int interrupt_depth() { return depth; }

void interrupt_unwind(CpuState*) {
    if (depth == 0) return;
    std::longjmp(*interrupt_slots[depth - 1], 1);
}

void poll(CpuState* cpu, uint32_t image_addr) {
    if (spin.on && !spin_poll_due(image_addr)) return;
    // Cleared before the hook, because a handler run from it may loop and enter poll again.
    spin.on = false;
    loop_waits = false;
    poll_budget = POLL_BUDGET_RELOAD;
    poll_write_mark = guest_write_count;
    if (poll_hook) poll_hook(cpu, image_addr);
    // Taken again so that bytes written during the hook do not count towards the loop's quantum.
    poll_write_mark = guest_write_count;
    // A handler's loop that was left spinning hands back its budget.
    if (spin.on) {
        spin.on = false;
        poll_budget = spin.budget;
    }
    if (loop_waits) {
        loop_waits = false;
        spin = {true, image_addr, poll_budget, 0, port_write_count};
        poll_budget = 1;
    }
}

// A poll nested inside the hook clears the flag, so the hook has to call this after it has run any
// handlers.
void poll_loop_waits() { loop_waits = true; }

void recomp_fault(CpuState*, int kind, uint32_t image_addr, const char* name) {
    std::fprintf(stderr, "recomp fault %d (%s) at image %05X\n", kind, name, image_addr);
    trace_file_flush();
    std::abort();
}

void trace_call(CpuState*, uint16_t rel_seg, uint16_t off, const char* name) {
    // Tested before writing, so the last line goes out whole and may pass the limit. Later calls
    // stop here, which keeps the message below to one.
    if (trace_bytes >= trace_limit_bytes) return;
    // The seconds of the host clock take at most 20 characters.
    char head[48];
    const int n =
        std::snprintf(head, sizeof head, "%9.4f %04X:%04X ", double(host_time_us()) / 1000000.0, rel_seg, off);
    const char* text = name ? name : "?";
    const size_t length = std::strlen(text);
    if (!trace_file_write(head, size_t(n)) || !trace_file_write(text, length) || !trace_file_write("\n", 1)) return;
    trace_bytes += size_t(n) + length + 1;
    if (trace_bytes >= trace_limit_bytes) {
        std::fprintf(stderr, "trace: the call trace reached its limit of %llu bytes; later calls are not written\n",
                     static_cast<unsigned long long>(trace_limit_bytes));
        trace_file_flush();
    }
}

bool trace_open(const char* path) {
    trace_close();
    if (!trace_file_open(path)) return false;
    trace_bytes = 0;
    trace_hook = trace_call;
    return true;
}

bool trace_close() {
    if (trace_hook == trace_call) trace_hook = nullptr;
    return trace_file_close();
}

void calls_reset() {
    trace_close();
    trace_limit_bytes = uint64_t(1) << 30;
    registry_ready = false;
    last_found = nullptr;
    depth = 0;
    poll_budget = POLL_BUDGET_RELOAD;
    // guest_write_count is not reset here, so the mark must catch up with it; a stale mark could
    // make the next back-edge poll at once.
    poll_write_mark = guest_write_count;
    spin = Spin{};
    loop_waits = false;
    call_intercept_hook = nullptr;
    trace_hook = nullptr;
    poll_hook = nullptr;
    load_segment = 0x0800;
}
