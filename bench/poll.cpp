// Cost of one host poll, and how fast the headless clock runs for a guest
// that only waits (virtual seconds per wall-clock second).
//   vak-bench-poll [virtual seconds, default 120]
#include "runtime/host/poll.h"

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "app/services.h"
#include "image/game_data.h"
#include "runtime/calls/recomp.h"
#include "runtime/host/boot.h"
#include "runtime/host/clock.h"
#include "runtime/host/exit.h"
#include "runtime/host/machine.h"
#include "runtime/host/options.h"
#include "runtime/host/startup.h"
#include "runtime/pc/bios.h"
#include "runtime/pc/ports.h"

namespace {

using wall = std::chrono::steady_clock;
constexpr uint16_t GUEST_SEG = 0x0100;
constexpr uint16_t LATCH = 0x0012;

uint16_t dgroup() { return recomp::seg(gd::DGROUP_REL); }

// The game's shape: a timer handler that releases a frame latch, a main
// loop that waits for it.
void f_timer(CpuState* cpu) {
    mem_write8(dgroup(), LATCH, 0);
    port_out8(0x20, 0x20);
    recomp::iret(cpu);
}

void f_main(CpuState* cpu) {
    port_out8(0x43, 0x36);
    port_out8(0x40, 0x00);
    port_out8(0x40, 0x40);
    mem_write16(0, 8 * 4, 0x0100);
    mem_write16(0, 8 * 4 + 2, recomp::seg(GUEST_SEG));
    for (;;) {
        while (mem_read8(cpu->DS, LATCH) != 0) recomp::back_edge(cpu, image_address(GUEST_SEG, 0x0030));
        mem_write8(cpu->DS, LATCH, 1);
    }
}

void start_machine(double seconds) {
    machine_start(MachineParts{});
    host_options.headless = 1;
    host_options.seconds = seconds;
}

double seconds_since(wall::time_point t) { return std::chrono::duration<double>(wall::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    double virtual_seconds = argc > 1 ? std::atof(argv[1]) : 120.0;
    if (!(virtual_seconds > 0)) virtual_seconds = 120.0;

    // One poll: busy (the guest wrote) and idle (the clock jumps ahead).
    start_machine(0);
    bios_setup();
    CpuState cpu{};
    cpu.IF = 1;
    constexpr int N = 2000000;
    for (int pass = 0; pass < 2; ++pass) {
        bool busy = pass == 0;
        pic_mask = 0x03;  // nothing delivered: the poll's own cost only
        auto t0 = wall::now();
        for (int i = 0; i < N; ++i) {
            if (busy) ++guest_write_count;
            host_poll(&cpu, 0x12345);
        }
        std::printf("%s poll: %.1f ns\n", busy ? "busy" : "idle", seconds_since(t0) * 1e9 / N);
    }

    // The waiting guest until the time limit.
    // The guest booted and its devices started as the DOS program's are
    // (the built-in image under the two routines), so that its stack and
    // exits are the program's.
    start_machine(virtual_seconds);
    static CpuState guest;
    ExeInfo info{};
    if (dos_boot(DosBootRequest{}, &info, &guest) != 0) return 1;
    if (devices_start(nullptr, default_start_services().host) != 0) return 1;
    far_register(GUEST_SEG, 0x0000, f_main, "f_main", 0);
    far_register(GUEST_SEG, 0x0100, f_timer, "f_timer", 0);
    auto t0 = wall::now();
    if (setjmp(main_env) == 0) far_call(&guest, recomp::seg(GUEST_SEG), 0x0000, 0xF000, 0xFFF0);
    double w = seconds_since(t0);
    HostStats s = host_stats();
    std::printf("idle-waiting guest: %.1f virtual s in %.3f wall s = %.0f x real time\n", double(host_time_us()) / 1e6,
                w, double(host_time_us()) / 1e6 / w);
    std::printf("  %llu polls (%.1f ns each with the guest's loop), %llu timer IRQs, %llu frames, %llu idle waits\n",
                (unsigned long long)s.polls, w * 1e9 / double(s.polls), (unsigned long long)s.timer_irqs,
                (unsigned long long)s.frames, (unsigned long long)s.idle_waits);
    return 0;
}
