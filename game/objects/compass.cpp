// The 16 directions of all aimed motion: 0 down, 4 left, 8 up, 12 right,
// turning clockwise on the screen, with vectors of length 300.
#include "game/guest_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;

namespace {
constexpr int16_t DIR_X[16] = {0, -115, -212, -277, -300, -277, -212, -115, 0, 115, 212, 277, 300, 277, 212, 115};
constexpr int16_t DIR_Y[16] = {300, 277, 212, 115, 0, -115, -212, -277, -300, -277, -212, -115, 0, 115, 212, 277};

// Direction by ratio class (rows) and by the signs of dx and dy (columns:
// both non-negative, dy negative, dx negative, both negative).
constexpr uint8_t DIR_BY_CLASS[5][4] = {{14, 10, 2, 6}, {15, 9, 1, 7}, {13, 11, 3, 5}, {12, 12, 4, 4}, {0, 8, 0, 8}};
}  // namespace

// (dir, vx, vy): the vector of dir through the two far pointers; -1 is
// read as 15 and 16 as 0, any other value outside 0..15 writes nothing.
void f_078E_2C6C(CpuState* cpu) {
    enter_frame(cpu);
    int16_t dir = int16_t(frame_arg(cpu, 0));
    if (dir == -1) dir = 15;
    if (dir == 16) dir = 0;
    if (dir >= 0 && dir < 16) {
        mem_write16(frame_arg(cpu, 2), frame_arg(cpu, 1), uint16_t(DIR_X[dir]));
        mem_write16(frame_arg(cpu, 4), frame_arg(cpu, 3), uint16_t(DIR_Y[dir]));
    }
    leave_frame(cpu);
    retf(cpu);
}

// (dx, dy): AX = the direction nearest the vector by integer ratios.
void f_078E_2DE9(CpuState* cpu) {
    enter_frame(cpu);
    const int16_t dx = int16_t(frame_arg(cpu, 0)), dy = int16_t(frame_arg(cpu, 1));
    call_native(cpu, native::abs, SHOT_SEG, 0x2DF5, {uint16_t(dx)});
    int16_t a = int16_t(cpu->AX);
    call_native(cpu, native::abs, SHOT_SEG, 0x2E02, {uint16_t(dy)});
    int16_t b = int16_t(cpu->AX);
    if (a == 0) a = 1;
    if (b == 0) b = 1;
    int cls;
    if (a >= b) {
        const int r = a / b;
        cls = r == 1 ? 0 : r == 2 ? 2 : 3;
    } else {
        const int r = b / a;
        cls = r == 1 ? 0 : r == 2 ? 1 : 4;
    }
    cpu->AX = DIR_BY_CLASS[cls][(dx < 0 ? 2 : 0) + (dy < 0 ? 1 : 0)];
    leave_frame(cpu);
    retf(cpu);
}
