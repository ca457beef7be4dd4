#include "runtime/video/vga.h"

#include <cstring>

VgaState vga_state;

uint8_t vga_read(uint16_t offset) {
    for (int p = 0; p < 4; ++p) vga_state.latch[p] = vga_state.planes[p][offset];
    return vga_state.planes[vga_state.gc[4] & 3][offset];
}

void vga_write(uint16_t offset, uint8_t value) {
    for (int p = 0; p < 4; ++p)
        if (vga_state.seq[2] & (1 << p)) vga_state.planes[p][offset] = value;
}

void vga_reset(VgaState* vga) { std::memset(vga, 0, sizeof *vga); }
