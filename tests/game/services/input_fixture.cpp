/*
 * Builds the machine the input tests run on and feeds it keyboard bytes. SetUp lays the image into
 * guest memory, puts the doubles in place and installs the keyboard handler; key then drives that
 * handler by interrupt, and call runs a routine by its address. The doubles leave what they see in
 * file-level variables, which outlive a test and are therefore reset by SetUp.
 */
#include "input_fixture.h"

#include <cstring>

#include "game/routines.h"
#include "image/builtin_image.h"
#include "runtime/calls/native_entries.h"
#include "runtime/dos/dos.h"
#include "runtime/host/exit.h"
#include "runtime/host/options.h"
#include "runtime/pc/bios.h"
#include "runtime/pc/ports.h"

std::vector<DrawnText> drawn;
int quit_if = -1;
std::deque<uint8_t> lpt_status;

namespace {

// The far return address fills SP to SP + 3, so word argument n lies at SP + 4 + 2n: argument 2 is
// at SP + 8.
uint16_t a(const CpuState* cpu, int n) { return mem_read16(cpu->SS, uint16_t(cpu->SP + 4 + 2 * n)); }
void ret(CpuState* cpu) { cpu->SP = uint16_t(cpu->SP + 4); }

void voice_double(CpuState* cpu) { ret(cpu); }

// Music and voice down, the first thing the quit routine does after the
// text mode.
void sound_down_double(CpuState* cpu) {
    quit_if = cpu->IF;
    ret(cpu);
}

// The 16-pixel text routine is called by its function, past the registry:
// the double sits in the call hook, behind the call log.
int (*log_hook)(CpuState*, int, uint16_t, uint16_t) = nullptr;
int text16_hook(CpuState* cpu, int kind, uint16_t rel_seg, uint16_t off) {
    // Logging comes first, so a drawn text shows in the call log too.
    const int logged = log_hook(cpu, kind, rel_seg, off);
    if (logged || rel_seg != 0x116B || off != 0x091E) return logged;
    char s[64];
    guest_string(a(cpu, 4), a(cpu, 3), s, sizeof s);
    drawn.push_back({a(cpu, 0), a(cpu, 1), a(cpu, 2), s});
    ret(cpu);
    return 1;
}

void inp_double(CpuState* cpu) {
    const uint16_t port = a(cpu, 0);
    if (port == 0x379 && !lpt_status.empty()) {
        cpu->AX = lpt_status.front();
        lpt_status.pop_front();
    } else {
        cpu->AX = port_in8(port);
    }
    ret(cpu);
}

}  // namespace

void InputTest::SetUp() {
    MachineTest::SetUp();
    drawn.clear();
    quit_if = -1;
    lpt_status.clear();
    std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
    register_double(0x113E, 0x007B, voice_double, "f_113E_007B");
    register_double(0x030C, 0x00D5, sound_down_double, "f_030C_00D5");
    register_double(native::inp.seg, native::inp.off, inp_double, "inp");
    install_clib(dir.path());
    log_hook = call_intercept_hook;
    call_intercept_hook = text16_hook;
    register_recompiled();
    host_options.headless = 1;
    bios_setup();
    // Has to follow bios_setup: the handler saves the vector it replaces, and that must be the
    // BIOS entry by then.
    call(0x0C6A, 0x0006);
    clib.calls.clear();
}

void InputTest::key(uint8_t byte) {
    // The latch is filled first because the handler reads port 60h while the interrupt runs.
    port60_latch = byte;
    deliver_irq(&cpu, 1);
}

int InputTest::key_until_exit(uint8_t byte) {
    if (setjmp(main_env) == 0) {
        key(byte);
        return -1;
    }
    return exit_code;
}

void InputTest::call(uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args) {
    const uint16_t sp = cpu.SP;
    push_args(&cpu, args);
    ASSERT_EQ(run_until_exit(&cpu, rel_seg, off), -1) << "the program ended";
    // The callee pops only its return address; the argument words are dropped here.
    cpu.SP = uint16_t(cpu.SP + 2 * args.size());
    EXPECT_EQ(cpu.SP, sp);
}

std::vector<uint16_t> InputTest::voices() const {
    std::vector<uint16_t> v;
    for (const LoggedCall& c : clib.calls)
        if (c.name == "f_113E_007B") v.push_back(c.args[0]);
    return v;
}
