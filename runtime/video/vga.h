// The emulated VGA card: planar memory behind the A0000 window, register
// files, the DAC, and the retrace flag.
#pragma once
#include <cstdint>

struct VgaState {
    uint8_t planes[4][65536];
    uint8_t latch[4];
    uint8_t misc_output;
    uint8_t seq_index;
    uint8_t seq[5];
    uint8_t gc_index;
    uint8_t gc[9];
    uint8_t crtc_index;
    uint8_t crtc[25];
    uint8_t attr_index;
    uint8_t attr_flipflop;
    uint8_t attr[21];
    uint8_t pel_mask;
    uint8_t dac_write_index;
    uint8_t dac_read_index;
    uint8_t dac_write_step;
    uint8_t dac_read_step;
    uint8_t palette[256][3];
    uint8_t dac_staging[3];
    uint8_t in_retrace;
    void (*retrace_probe)(VgaState* vga);
};

extern VgaState vga_state;

// Byte access through the guest memory window (offset = linear - A0000h).
uint8_t vga_read(uint16_t offset);
void vga_write(uint16_t offset, uint8_t value);

void vga_reset(VgaState* vga);

// Port access to the register files (ports 3B0h-3DFh).
uint8_t vga_port_read(VgaState* vga, uint16_t port);
void vga_port_write(VgaState* vga, uint16_t port, uint8_t value);
void vga_port_write16(VgaState* vga, uint16_t port, uint16_t value);
