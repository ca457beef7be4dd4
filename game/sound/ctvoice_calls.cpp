// The CT-VOICE call library: one small far routine per driver function.
// Each loads BX with the function number and the other registers from its
// stack arguments, far-calls the driver's entry point and hands the
// driver's AX back as its own result.
#include "game/guest_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;

namespace {
enum : uint16_t {
    SET_BASE_PORT = 1,
    SET_IRQ = 2,
    INITIALISE = 3,
    SPEAKER = 4,
    SET_STATUS_ADDRESS = 5,
    OUTPUT = 6,
    INPUT = 7,
    STOP = 8,
    TERMINATE = 9,
    PAUSE = 10,
    CONTINUE = 11,
    BREAK_LOOP = 12,
};

void driver(CpuState* cpu, uint16_t function, uint16_t ret_ip) {
    cpu->BX = function;
    call(cpu, nullptr, native::ctvoice_entry.seg, native::ctvoice_entry.off, CTV_LIB_SEG, ret_ip);
}

// A function without arguments.
void plain(CpuState* cpu, uint16_t function, uint16_t ret_ip) {
    driver(cpu, function, ret_ip);
    retf(cpu);
}

// A function that takes its word argument in AX.
void with_ax(CpuState* cpu, uint16_t function, uint16_t ret_ip) {
    enter_frame(cpu);
    cpu->AX = frame_arg(cpu, 0);
    driver(cpu, function, ret_ip);
    leave_frame(cpu);
    retf(cpu);
}

// A function that takes a far pointer in ES:DI (the caller's ES and DI are
// kept); `load` sets the other registers from the frame.
void with_es_di(CpuState* cpu, uint16_t function, uint16_t ret_ip, void (*load)(CpuState*) = nullptr) {
    enter_frame(cpu);
    push(cpu, cpu->ES);
    push(cpu, cpu->DI);
    cpu->DI = frame_arg(cpu, 0);
    cpu->ES = frame_arg(cpu, 1);
    if (load) load(cpu);
    driver(cpu, function, ret_ip);
    cpu->DI = pop(cpu);
    cpu->ES = pop(cpu);
    leave_frame(cpu);
    retf(cpu);
}
}  // namespace

// Initialisation with the base port and IRQ of DGROUP, and ctv_status as
// the driver's status word. Callable with any DS.
void f_159E_03A5(CpuState* cpu) {
    push(cpu, cpu->DS);
    cpu->DS = dgroup_seg();
    cpu->AX = mem_read16(cpu->DS, gd::dg::sb_base_port);
    driver(cpu, SET_BASE_PORT, 0x03B6);
    cpu->AX = mem_read16(cpu->DS, gd::dg::sb_irq);
    driver(cpu, SET_IRQ, 0x03C0);
    driver(cpu, INITIALISE, 0x03C6);
    push(cpu, cpu->ES);
    push(cpu, cpu->DI);
    cpu->ES = cpu->DS;
    cpu->DI = gd::dg::ctv_status;
    driver(cpu, SET_STATUS_ADDRESS, 0x03D5);
    cpu->DI = pop(cpu);
    cpu->ES = pop(cpu);
    cpu->DS = pop(cpu);
    retf(cpu);
}

void f_159E_03DF(CpuState* cpu) { with_ax(cpu, SPEAKER, 0x03EB); }
void f_159E_03EF(CpuState* cpu) { with_es_di(cpu, SET_STATUS_ADDRESS, 0x03FD); }
void f_159E_0403(CpuState* cpu) { plain(cpu, STOP, 0x040A); }
void f_159E_040C(CpuState* cpu) { plain(cpu, TERMINATE, 0x0413); }

void f_159E_0415(CpuState* cpu) {
    with_es_di(cpu, INPUT, 0x042C, [](CpuState* c) {
        c->CX = frame_arg(c, 2);
        c->DX = frame_arg(c, 3);
        c->AX = frame_arg(c, 4);
    });
}

void f_159E_0432(CpuState* cpu) { with_es_di(cpu, OUTPUT, 0x0440); }
void f_159E_0446(CpuState* cpu) { plain(cpu, PAUSE, 0x044D); }
void f_159E_044F(CpuState* cpu) { plain(cpu, CONTINUE, 0x0456); }
void f_159E_0458(CpuState* cpu) { with_ax(cpu, BREAK_LOOP, 0x0464); }
