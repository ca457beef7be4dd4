// Placeholder port layer until the emulated PC's own lands: VGA ports to
// the VGA model, PIT reload values, port 61h.
#include "runtime/pc/ports.h"

#include "runtime/video/vga.h"

uint8_t pic_mask;
uint16_t pit_reload[3];
uint8_t pit_flipflop[3];
uint8_t port60_latch;
uint8_t port61_value;
uint16_t opl_index;

uint8_t port_in8(uint16_t port) {
    if (port >= 0x3B0 && port <= 0x3DF) return vga_port_read(&vga_state, port);
    if (port == 0x61) return port61_value;
    return 0xFF;
}

void port_out8(uint16_t port, uint8_t value) {
    if (port >= 0x3B0 && port <= 0x3DF) {
        vga_port_write(&vga_state, port, value);
    } else if (port >= 0x40 && port <= 0x42) {
        int ch = port - 0x40;
        pit_reload[ch] = pit_flipflop[ch] ? uint16_t((pit_reload[ch] & 0xFF) | value << 8)
                                          : uint16_t((pit_reload[ch] & 0xFF00) | value);
        pit_flipflop[ch] ^= 1;
    } else if (port == 0x43) {
        pit_flipflop[(value >> 6) & 3] = 0;
    } else if (port == 0x61) {
        port61_value = value;
    }
}

void port_out16(uint16_t port, uint16_t value) {
    port_out8(port, uint8_t(value));
    port_out8(uint16_t(port + 1), uint8_t(value >> 8));
}

double pit_rate_hz() { return 1193181.6666 / (pit_reload[0] ? pit_reload[0] : 65536); }
