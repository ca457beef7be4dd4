// The emulated VGA card: planar memory behind the A0000 window, the
// sequencer, graphics, CRTC and attribute register files, the DAC, and the
// vertical-retrace flag. Deep enough for mode 13h and the unchained mode Y
// that the game draws in: all four write modes, both read modes, chain-4,
// the CRTC start address and row offset, the display size and the PEL mask.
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
    // Called on every read of input status 1; sets in_retrace. May be null.
    void (*retrace_probe)(VgaState* vga);
};

extern VgaState vga_state;

// Byte access through the guest memory window (offset = linear - A0000h).
// A read loads the four latches.
uint8_t vga_read(uint16_t offset);
void vga_write(uint16_t offset, uint8_t value);
void vga_mem_write(VgaState* vga, uint16_t offset, uint8_t value);
// Whether a byte written through the window with the map mask on one
// plane lands in that plane as it is: unchained, write mode 0, no
// set/reset, rotation or logical operation, bit mask FFh. Drawing code may
// then store its pixels in the planes directly.
bool vga_plain_writes(const VgaState* vga);
// A latched copy inside video memory: what `count` ascending byte reads at
// src and writes at dst do in unchained write mode 1 with all four planes
// enabled (every byte moves four pixels; the latches end up holding the
// last source byte). Returns false, having done nothing, when the state or
// the ranges (wrap-around, an overlap that the ascending copy would smear)
// need the byte-by-byte path.
bool vga_copy_latched(VgaState* vga, uint16_t src, uint16_t dst, uint16_t count);

// Power-on state: registers of mode 13h, planes, palette and DAC cleared,
// PEL mask FFh. The retrace probe survives.
void vga_reset(VgaState* vga);
// int 10h mode 13h: the mode 13h registers, planes zeroed, DAC kept.
void vga_set_mode13(VgaState* vga);
// Unchained 320 x 200 256-colour mode (mode Y), planes zeroed.
void vga_mode_y_init(VgaState* vga);

// Port access to the register files (ports 3B0h-3DFh).
uint8_t vga_port_read(VgaState* vga, uint16_t port);
void vga_port_write(VgaState* vga, uint16_t port, uint8_t value);
// Low byte to port, high byte to port + 1: index and data in one OUT.
void vga_port_write16(VgaState* vga, uint16_t port, uint16_t value);

// The displayed picture: (CR01 + 1) * 4 columns; rows from the vertical
// display end and the scan-line divider (200 when that gives no sensible
// count).
int vga_display_width(const VgaState* vga);
int vga_display_height(const VgaState* vga);
// Converts the displayed picture through the palette into ARGB8888 pixels,
// min(display width, pitch) columns by display height rows, rows pitch
// pixels apart.
void vga_render(const VgaState* vga, uint32_t* out, int pitch);
