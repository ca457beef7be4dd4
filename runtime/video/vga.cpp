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

uint8_t vga_port_read(VgaState*, uint16_t) { return 0xFF; }
void vga_port_write(VgaState*, uint16_t, uint8_t) {}
void vga_port_write16(VgaState* vga, uint16_t port, uint16_t value) {
    vga_port_write(vga, port, uint8_t(value));
    vga_port_write(vga, uint16_t(port + 1), uint8_t(value >> 8));
}
