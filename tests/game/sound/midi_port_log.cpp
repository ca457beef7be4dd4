/*
 * Stands between a guest routine and the emulated ports: reads and writes made through inp and
 * outp land in one shared log, in the order they happen. Reads take the scripted bytes first and
 * fall back to the port layer, while writes go on to that layer as well. install_port_doubles has
 * to run before the routine under test, and a test with several cases clears the log between them.
 */
#include "midi_port_log.h"

#include <cstdio>

#include "runtime/calls/native_entries.h"
#include "runtime/calls/recomp.h"
#include "runtime/pc/ports.h"

std::vector<PortAccess> port_log;
MpuScript mpu;

namespace {

uint8_t next_read(uint16_t port) {
    std::deque<uint8_t>* script = port == 0x331 ? &mpu.status : port == 0x330 ? &mpu.data : nullptr;
    if (script && !script->empty()) {
        const uint8_t v = script->front();
        script->pop_front();
        return v;
    }
    // The default covers the status port alone; a data read with an empty script goes to the
    // emulated port.
    if (port == 0x331 && mpu.status_default >= 0) return uint8_t(mpu.status_default);
    return port_in8(port);
}

void inp_double(CpuState* cpu) {
    const uint16_t port = recomp::arg(cpu, 0);
    const uint8_t v = next_read(port);
    port_log.push_back(rd(port, v));
    cpu->AX = v;
    recomp::retf(cpu);
}

void outp_double(CpuState* cpu) {
    const uint16_t port = recomp::arg(cpu, 0);
    const uint8_t v = uint8_t(recomp::arg(cpu, 1));
    port_out8(port, v);
    port_log.push_back(wr(port, v));
    cpu->AX = v;
    recomp::retf(cpu);
}

}  // namespace

void install_port_doubles() {
    port_log.clear();
    mpu = MpuScript{};
    register_double(native::inp.seg, native::inp.off, inp_double, "inp");
    register_double(native::outp.seg, native::outp.off, outp_double, "outp");
}

void PrintTo(const PortAccess& a, std::ostream* os) {
    char text[32];
    std::snprintf(text, sizeof text, "%s %03Xh %02Xh", a.write ? "out" : "in", a.port, a.value);
    *os << text;
}

void append(std::vector<PortAccess>& v, int times, PortAccess a) { v.insert(v.end(), size_t(times), a); }

std::vector<uint8_t> midi_bytes_sent() {
    std::vector<uint8_t> out;
    for (const PortAccess& a : port_log)
        if (a.write && a.port == 0x330) out.push_back(a.value);
    return out;
}

int count_reads(uint16_t port) {
    int n = 0;
    for (const PortAccess& a : port_log) n += !a.write && a.port == port;
    return n;
}

void call_routine(CpuState* cpu, uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args) {
    cpu->SI = 0x1111;
    cpu->DI = 0x2222;
    cpu->BP = 0x3333;
    // Taken after the marker values are set and before the arguments are pushed, so SP must return
    // to this value once the arguments are removed.
    const CpuState before = *cpu;
    push_args(cpu, args);
    call_guest(cpu, rel_seg, off);
    // The routine leaves its arguments on the stack, two bytes each, for the caller to drop.
    cpu->SP = uint16_t(cpu->SP + 2 * args.size());
    EXPECT_EQ(cpu->SP, before.SP);
    EXPECT_EQ(cpu->SI, before.SI);
    EXPECT_EQ(cpu->DI, before.DI);
    EXPECT_EQ(cpu->BP, before.BP);
    EXPECT_EQ(cpu->DS, before.DS);
    EXPECT_EQ(cpu->SS, before.SS);
}
