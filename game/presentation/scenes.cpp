// The presentation routines that the opening, the ending and the cut
// scenes share: the fade steps, a picture shown through the background
// page, the typewriter text, the dissolve, the star step and one story
// scene of the opening.
#include "game/presentation/present_common.h"
#include "image/sprites.h"

using namespace recomp;
using namespace game;
using namespace pres;

// Fade-out step: the picture on show stays for its wait, fades to black,
// and the draw page is cleared. A key only shortens the wait.
void f_0FD8_0C1B(CpuState* cpu) {
    delay(cpu, OPENING_SEG, 0x0C24, 2000);
    palette_fade(cpu, OPENING_SEG, 0x0C30, 1);
    fill_page(cpu, OPENING_SEG, 0x0C3C, 0);
    retf(cpu);
}

// Fade-in step: the palette comes back, then a shorter wait.
void f_0FD8_0C4E(CpuState* cpu) {
    palette_fade(cpu, OPENING_SEG, 0x0C57, 0);
    delay(cpu, OPENING_SEG, 0x0C63, 1000);
    retf(cpu);
}

// (x, y, sprite): the sprite centred at (x, y) on the cleared background
// page, then the old picture fades out and the new one fades in on the
// draw page, which is left on the hidden page.
void f_0EFF_0C27(CpuState* cpu) {
    const uint16_t x = arg(cpu, 0), y = arg(cpu, 1), sprite = arg(cpu, 2);
    const uint16_t saved = draw_page();
    set_draw_page(PAGE_A800);
    fill_page(cpu, ENDING_SEG, 0x0C3A, 0);
    blit_sprite(cpu, ENDING_SEG, 0x0C50, int16_t(x), int16_t(y), sprite);
    set_draw_page(saved);
    fade_out_step(cpu, ENDING_SEG, 0x0C5C);
    copy_page(cpu, ENDING_SEG, 0x0C67, PAGE_A800);
    show_page(cpu, ENDING_SEG, 0x0C6C);
    flip(cpu, ENDING_SEG, 0x0C71);
    fade_in_step(cpu, ENDING_SEG, 0x0C76);
    retf(cpu);
}

// One step of the ending's 30 stars: each moves by its speed and starts
// again at the right edge on its own row once it leaves the clip window.
void f_0EFF_0CA2(CpuState* cpu) {
    namespace bd = gd::backdrop_layer;
    for (int k = 0; k < 30; ++k) {
        const int16_t x = int16_t(layer_word(k, bd::x) + layer_word(k, bd::speed));
        set_layer_word(k, bd::x, uint16_t(x));
        const int16_t y = int16_t(layer_word(k, bd::y_a));
        if (x < clip(gd::bl::clip_x0) || y > clip(gd::bl::clip_y1) || y < clip(gd::bl::clip_y0)) {
            set_layer_word(k, bd::x, uint16_t(clip(gd::bl::clip_x1) - 1));
            set_layer_word(k, bd::y_a, layer_word(k, bd::y_b));
        }
        if (k < 29) back_edge(cpu, image_address(ENDING_SEG, 0x0D4A));
    }
    retf(cpu);
}

// (x, y, colour, far text): types the text one character at a time with a
// short wait after each, wrapping at the width the start x leaves free on
// the right. AL = 1 when the sequence is to be aborted, else 0.
void f_0FD8_0960(CpuState* cpu) {
    enter_frame(cpu);
    cpu->SP = uint16_t(cpu->SP - 4);  // the three-byte character buffer at BP-4
    const uint16_t start_x = frame_arg(cpu, 0);
    int16_t x = int16_t(start_x), y = int16_t(frame_arg(cpu, 1));
    const uint16_t colour = frame_arg(cpu, 2);
    const FarPtr text{frame_arg(cpu, 3), frame_arg(cpu, 4)};
    const uint16_t buf = uint16_t(cpu->BP - 4);

    const int16_t len = int16_t(far_strlen(cpu, OPENING_SEG, 0x0975, text));
    for (int i = 0; i < 3; ++i) mem_write8(cpu->SS, uint16_t(buf + i), 0);
    mem_write8(far_seg(), gd::fd::key_scan, 0);
    clear_key_down();

    uint8_t result = 0;
    for (int16_t i = 0; i < len; ++i) {
        if (key_down()) {
            result = key_scan() == kb::SCAN_ESC ? 1 : 0;
            break;
        }
        const uint8_t c = mem_read8(text.seg, uint16_t(text.off + i));
        if (c > 0x7F) {
            if (x >= int16_t(312 - start_x)) {
                y = int16_t(y + 16);
                x = int16_t(start_x);
            }
            mem_write8(cpu->SS, buf, c);
            mem_write8(cpu->SS, uint16_t(buf + 1), mem_read8(text.seg, uint16_t(text.off + i + 1)));
            mem_write8(cpu->SS, uint16_t(buf + 2), 0);
            ++i;
            draw_text(cpu, OPENING_SEG, 0x0A3E, uint16_t(x), uint16_t(y), colour, {buf, cpu->SS});
            x = int16_t(x + 16);
        } else {
            if (x >= int16_t(320 - start_x)) {
                y = int16_t(y + 16);
                x = int16_t(start_x);
            }
            mem_write8(cpu->SS, buf, c);
            mem_write8(cpu->SS, uint16_t(buf + 1), 0);
            draw_text(cpu, OPENING_SEG, 0x0A8E, uint16_t(x), uint16_t(y), colour, {buf, cpu->SS});
            x = int16_t(x + 8);
        }
        if (delay(cpu, OPENING_SEG, 0x0AA2, 200) != 0) {
            result = 1;
            break;
        }
        if (i + 1 < len) back_edge(cpu, image_address(OPENING_SEG, 0x0AB6));
    }
    set_lo(cpu->AX, result);
    leave_frame(cpu);
    retf(cpu);
}

// (x, y, sprite): the sprite appears over 19 frames, every step-th pixel
// of it copied into the work buffer for step 20 down to 2 and the buffer
// drawn over the draw page, then the whole sprite.
void f_0FD8_0ACA(CpuState* cpu) {
    enter_frame(cpu);
    cpu->SP = uint16_t(cpu->SP - 12);  // the temporary SpriteRecord at BP-12
    const uint16_t x = frame_arg(cpu, 0), y = frame_arg(cpu, 1), sprite = frame_arg(cpu, 2);
    const uint16_t fs = far_seg(), rec = gd::sprite_record(sprite), tmp = uint16_t(cpu->BP - 12);
    const uint16_t w = sprite_width(sprite), h = sprite_height(sprite);
    const uint16_t size = uint16_t(w * h);
    const FarPtr work = read_far(fs, gd::fd::work_buffer);
    const FarPtr pixels = read_far(fs, uint16_t(rec + gd::sprite_rec::pixels_off));
    mem_write16(cpu->SS, uint16_t(tmp + gd::sprite_rec::width), w);
    mem_write16(cpu->SS, uint16_t(tmp + gd::sprite_rec::height), h);
    write_far(cpu->SS, uint16_t(tmp + gd::sprite_rec::pixels_off), work);
    call_native(cpu, native::fmemset, OPENING_SEG, 0x0B1A, {work.off, work.seg, 0, size});

    for (uint16_t step = 20; step >= 2; --step) {
        for (uint32_t i = 0; i < size; i += step) {
            mem_write8(work.seg, uint16_t(work.off + i), mem_read8(pixels.seg, uint16_t(pixels.off + i)));
            if (i + step < size) back_edge(cpu, image_address(OPENING_SEG, 0x0B5E));
        }
        call_native(cpu, native::blit_sprite, OPENING_SEG, 0x0B78, {x, y, tmp, cpu->SS});
        frame_wait(cpu, image_address(OPENING_SEG, 0x0B84));
        if (step > 2) back_edge(cpu, image_address(OPENING_SEG, 0x0B94));
    }
    blit_sprite(cpu, OPENING_SEG, 0x0BAA, int16_t(x), int16_t(y), sprite);
    leave_frame(cpu);
    retf(cpu);
}

// (sprite, far text): one story scene of the opening: fade out, the
// picture, the scene's song (none for the silent scene), fade in, the text.
// AL = 1 when the text was aborted.
void f_0FD8_0C75(CpuState* cpu) {
    const uint16_t sprite = arg(cpu, 0);
    const FarPtr text{arg(cpu, 1), arg(cpu, 2)};
    fade_out_step(cpu, OPENING_SEG, 0x0C7E);
    blit_sprite(cpu, OPENING_SEG, 0x0C92, 160, 47, sprite);
    if (sprite != gd::spr::SILENT_SCENE) {
        const uint16_t dg = dgroup_seg();
        mem_write8(dg, gd::dg::song_number, uint8_t(mem_read8(dg, gd::dg::song_number) + 1));
        start_song(cpu, OPENING_SEG, 0x0CA6);
    }
    fade_in_step(cpu, OPENING_SEG, 0x0CAB);
    set_lo(cpu->AX, type_text(cpu, OPENING_SEG, 0x0CC2, 16, 111, 0x1F, text) ? 1 : 0);
    retf(cpu);
}
