// The DOS program's video code done natively: the mode-Y set-up routine
// of its video module (04A4:00A2), and its drawing module (load-relative
// segment 10A7h): sprite and glyph blitters into unchained VGA memory, a
// shrunken-sprite blitter, the page show, the scroll strip and a sprite
// scaler into a linear buffer. Each blitter reads the module's words
// (draw page, clip window, sprite colour mode; names in gd::bl) once per
// call, never writes them, and leaves every register as it found it.
#pragma once
#include <cstdint>

struct CpuState;

// The mode-Y set-up: the VGA model into unchained 320 x 200 (planes
// zeroed), every register kept.
void set_mode_y(CpuState* cpu);  // 04A4:00A2
void register_mode_natives();

// Natives, one per entry of the module (arguments as words at SS:SP+4...).
void blit_sprite(CpuState* cpu);         // 10A7:002D x, y, sprite off, sprite seg
void blit_sprite_mono(CpuState* cpu);    // 10A7:01A7 x, y, sprite off, sprite seg
void blit_sprite_opaque(CpuState* cpu);  // 10A7:030D x, y, sprite off, sprite seg
void blit_glyph16(CpuState* cpu);        // 10A7:0390 x, y, colour, glyph off, glyph seg
void blit_glyph8x16(CpuState* cpu);      // 10A7:0466 x, y, colour, glyph off, glyph seg
void blit_glyph8x8(CpuState* cpu);       // 10A7:056C x, y, colour, glyph off, glyph seg
void blit_sprite_shrunk(CpuState* cpu);  // 10A7:061C x, y, factor, sprite off, sprite seg
void blit_show_page(CpuState* cpu);      // 10A7:070C
void blit_scroll_strip(CpuState* cpu);   // 10A7:0721 row, rows, bytes, page seg
void blit_scale_sprite(CpuState* cpu);   // 10A7:07AE w_out, h_out, sprite off, sprite seg, dest off, dest seg

void register_blit_natives();

// The guest dword at seg:off as offset | segment << 16.
uint32_t read_far_ptr(uint16_t seg, uint16_t off);

// Workers behind the natives; sprites are far addresses of SpriteRecords.
void draw_sprite_clipped(uint16_t x, uint16_t y, uint32_t sprite, bool mono);
void draw_sprite_opaque(uint16_t x, uint16_t y, uint32_t sprite);
void draw_glyph16(uint16_t x, uint16_t y, uint16_t colour, uint32_t glyph);
void draw_glyph8(uint16_t page_seg, uint16_t dest, uint16_t x, uint16_t colour, uint32_t glyph, uint16_t first_byte,
                 int rows);
void draw_sprite_shrunk(uint16_t x, uint16_t y, uint16_t factor, uint32_t sprite);
void scroll_strip(uint16_t row, uint16_t rows, uint16_t bytes, uint16_t page_seg);
void scale_sprite_to_buffer(uint16_t w_out, uint16_t h_out, uint32_t sprite, uint32_t dest);
