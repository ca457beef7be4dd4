// Port routing: the VGA's ports go to the VGA model; the other devices of
// the emulated PC are not connected yet.
#include "runtime/pc/ports.h"

#include "runtime/video/vga.h"

namespace {
inline bool vga_port(uint16_t port) { return port >= 0x3B0 && port <= 0x3DF; }
}  // namespace

uint8_t port_in8(uint16_t port) { return vga_port(port) ? vga_port_read(&vga_state, port) : 0xFF; }

void port_out8(uint16_t port, uint8_t value) {
    if (vga_port(port)) vga_port_write(&vga_state, port, value);
}

void port_out16(uint16_t port, uint16_t value) {
    if (vga_port(port)) vga_port_write16(&vga_state, port, value);
}
