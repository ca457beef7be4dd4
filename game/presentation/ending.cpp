// The ending of the game: six pictures with two short flights, four typed
// texts over song 17, then a star field with the flying ship and, over
// song 18, the staff roll scrolling up through the band between rows 40
// and 160. Esc ends it at the start of any animation frame; Space cuts the
// two flights and the star flight short after a frame.
#include "game/routines.h"
#include "game/services/guest_calls.h"

using namespace recomp;
using namespace svc;
namespace bd = gd::backdrop_layer;

namespace {
constexpr uint16_t ENDING_SEG = 0x0EFF;
constexpr uint16_t VIDEO_SEG = 0x04A4;
constexpr uint8_t KEY_ESC = 0x01;
constexpr uint8_t KEY_SPACE = 0x39;
constexpr uint16_t PAGE_BACKGROUND = 0xA800;
constexpr int STARS = 30;
constexpr uint8_t TEXT_COLOUR = 0x1F;

uint8_t key() { return mem_read8(far_seg(), gd::fd::key_scan); }
uint16_t draw_page() { return mem_read16(blit_seg(), gd::bl::draw_page_seg); }
void set_draw_page(uint16_t page) { mem_write16(blit_seg(), gd::bl::draw_page_seg, page); }
int16_t clip(uint16_t word) { return int16_t(mem_read16(blit_seg(), word)); }

uint16_t star(int k, uint16_t field) { return mem_read16(far_seg(), uint16_t(gd::backdrop_layer_record(k) + field)); }
void set_star(int k, uint16_t field, uint16_t v) {
    mem_write16(far_seg(), uint16_t(gd::backdrop_layer_record(k) + field), v);
}

void video(CpuState* cpu, GuestRoutine r, uint16_t off, uint16_t ret_ip, std::initializer_list<uint16_t> args) {
    call_with(cpu, r, VIDEO_SEG, off, ENDING_SEG, ret_ip, args);
}
void fill_page(CpuState* cpu, uint16_t ret_ip) { video(cpu, f_04A4_10D2, 0x10D2, ret_ip, {0}); }
void fade_in(CpuState* cpu, uint16_t ret_ip) { video(cpu, f_04A4_0CCA, 0x0CCA, ret_ip, {0}); }
void flip(CpuState* cpu, uint16_t ret_ip) { video(cpu, f_04A4_1107, 0x1107, ret_ip, {}); }
void copy_background(CpuState* cpu, uint16_t ret_ip) {
    video(cpu, f_04A4_1121, 0x1121, ret_ip, {PAGE_BACKGROUND});
}
void delay(CpuState* cpu, uint16_t n, uint16_t ret_ip) {
    call_with(cpu, f_0E0C_0261, 0x0E0C, 0x0261, ENDING_SEG, ret_ip, {n});
}
void fade_out_step(CpuState* cpu, uint16_t ret_ip) {
    call_with(cpu, nullptr, 0x0FD8, 0x0C1B, ENDING_SEG, ret_ip, {});
}
void start_song(CpuState* cpu, uint16_t ret_ip) {
    call_with(cpu, f_030C_002C, 0x030C, 0x002C, ENDING_SEG, ret_ip, {});
}
// Sprite n of far_data_seg's directory through a blitter native.
void blit(CpuState* cpu, native::Entry e, uint16_t ret_ip, int16_t x, int16_t y, uint16_t n) {
    call_native(cpu, e, ENDING_SEG, ret_ip, {uint16_t(x), uint16_t(y), gd::sprite_record(n), far_seg()});
}
uint16_t far_strlen(CpuState* cpu, FarPtr s, uint16_t ret_ip) {
    call_native(cpu, native::fstrlen, ENDING_SEG, ret_ip, {s.off, s.seg});
    return cpu->AX;
}
// rand() % n, the remainder of a signed 16-bit division.
uint16_t rand_mod(CpuState* cpu, uint16_t n, uint16_t ret_ip) {
    call_native(cpu, native::rand, ENDING_SEG, ret_ip, {});
    cpu->DX = (cpu->AX & 0x8000) ? 0xFFFF : 0;
    idiv16(cpu, int16_t(n), image_address(ENDING_SEG, uint16_t(ret_ip + 3)));
    return cpu->DX;
}

// The picture routine: sprite centred at (x, y) through page A800 with
// both fade steps.
void picture(CpuState* cpu, uint16_t n, uint16_t ret_ip) {
    call_with(cpu, nullptr, ENDING_SEG, 0x0C27, ENDING_SEG, ret_ip, {160, 100, n});
}

// Ending text i typed at (x, y); x < 0 centres it. True: the player asked
// to end.
bool type_text(CpuState* cpu, int i, int16_t x, int16_t y, uint16_t ret_ip) {
    const FarPtr text = read_far(dgroup_seg(), uint16_t(gd::dg::ending_texts + 4 * i));
    if (x < 0) x = int16_t((40 - far_strlen(cpu, text, ret_ip)) * 4);
    call_with(cpu, nullptr, 0x0FD8, 0x0960, ENDING_SEG, uint16_t(ret_ip + 0x10),
              {uint16_t(x), uint16_t(y), TEXT_COLOUR, text.off, text.seg});
    return lo(cpu->AX) != 0;
}

// The end of an animation frame: the draw page goes on show, the pages
// flip and the frame latch is waited for.
void frame(CpuState* cpu, uint16_t ret_ip) {
    call_native(cpu, native::blit_show_page, ENDING_SEG, ret_ip, {});
    flip(cpu, uint16_t(ret_ip + 5));
    while (mem_read8(far_seg(), gd::fd::frame_latch) != 0) back_edge(cpu, image_address(ENDING_SEG, uint16_t(ret_ip + 0x0C)));
    mem_write8(far_seg(), gd::fd::frame_latch, 1);
}

// The 30 stars: a centre pixel and four arms each, in the colours of the
// star's kind.
void draw_stars(CpuState* cpu, uint16_t ret_ip) {
    const uint16_t dg = dgroup_seg();
    for (int k = 0; k < STARS; ++k) {
        const uint8_t kind = mem_read8(far_seg(), gd::backdrop_layer_record(k));
        const uint16_t centre = mem_read8(dg, uint16_t(gd::dg::star_colours + 2 * kind));
        const uint16_t arm = mem_read8(dg, uint16_t(gd::dg::star_colours + 2 * kind + 1));
        const uint16_t x = star(k, bd::x), y = star(k, bd::y_a);
        video(cpu, f_04A4_107D, 0x107D, ret_ip, {x, y, centre});
        video(cpu, f_04A4_107D, 0x107D, uint16_t(ret_ip + 0x08), {x, uint16_t(y - 1), arm});
        video(cpu, f_04A4_107D, 0x107D, uint16_t(ret_ip + 0x10), {x, uint16_t(y + 1), arm});
        video(cpu, f_04A4_107D, 0x107D, uint16_t(ret_ip + 0x18), {uint16_t(x - 1), y, arm});
        video(cpu, f_04A4_107D, 0x107D, uint16_t(ret_ip + 0x20), {uint16_t(x + 1), y, arm});
        if (k + 1 < STARS) back_edge(cpu, image_address(ENDING_SEG, uint16_t(ret_ip + 0x28)));
    }
}
void star_step(CpuState* cpu, uint16_t ret_ip) { call_with(cpu, nullptr, ENDING_SEG, 0x0CA2, ENDING_SEG, ret_ip, {}); }

uint16_t ship_frame(unsigned t) { return uint16_t(34 + (t & 7) / 2); }

// Steps 1 to 10: loading, the pictures, the two flights and the typed
// texts. False: the player ended the ending.
bool pictures_and_texts(CpuState* cpu) {
    const uint16_t fs = far_seg(), dg = dgroup_seg();
    video(cpu, f_04A4_11C6, 0x11C6, 0x0012, {});
    mem_write8(fs, uint16_t(gd::fd::song_needed + 18), 1);
    mem_write8(fs, uint16_t(gd::fd::song_needed + 17), 1);
    call_with(cpu, f_030C_16AA, 0x030C, 0x16AA, ENDING_SEG, 0x0024, {});
    call_native(cpu, native::fmemset, ENDING_SEG, 0x0036, {uint16_t(gd::fd::sprite_needed + 28), fs, 1, 10});
    call_with(cpu, f_116B_05F9, 0x116B, 0x05F9, ENDING_SEG, 0x0040, {});

    call_native(cpu, native::blit_show_page, ENDING_SEG, 0x0045, {});
    fill_page(cpu, 0x004E);
    blit(cpu, native::blit_sprite_opaque, 0x005E, 0, 0, 28);
    fade_in(cpu, 0x0068);
    mem_write8(dg, gd::dg::song_number, 17);
    start_song(cpu, 0x0072);
    delay(cpu, 1500, 0x007C);
    if (type_text(cpu, 0, -1, 111, 0x0090)) return false;

    picture(cpu, 29, 0x00B0);
    const uint16_t half_h = uint16_t(mem_read16(fs, uint16_t(gd::sprite_record(30) + gd::sprite_rec::height)) >> 1);
    for (uint16_t s = 4;;) {
        if (key() == KEY_ESC) return false;
        copy_background(cpu, 0x00C8);
        call_native(cpu, native::blit_sprite_shrunk, ENDING_SEG, 0x00DE,
                    {160, uint16_t(s + 70), uint16_t(s / 4), gd::sprite_record(30), fs});
        ++s;
        frame(cpu, 0x00E4);
        if (uint16_t(half_h + s) >= 80 || key() == KEY_SPACE) break;
        back_edge(cpu, image_address(ENDING_SEG, 0x0100));
    }

    picture(cpu, 31, 0x0110);
    for (int16_t x = 340;;) {
        if (key() == KEY_ESC) return false;
        copy_background(cpu, 0x0128);
        blit(cpu, native::blit_sprite, 0x013C, x, int16_t(100 + (340 - x) / 10), 32);
        x = int16_t(x - 5);
        frame(cpu, 0x0144);
        if (x <= -40 || key() == KEY_SPACE) break;
        back_edge(cpu, image_address(ENDING_SEG, 0x0160));
    }

    picture(cpu, 33, 0x0170);
    flip(cpu, 0x0175);
    delay(cpu, 2000, 0x017F);
    fade_out_step(cpu, 0x0184);
    fade_in(cpu, 0x018C);
    if (type_text(cpu, 1, 0, 96, 0x01A0)) return false;
    fade_out_step(cpu, 0x01C0);
    fade_in(cpu, 0x01C8);
    if (type_text(cpu, 2, 0, 96, 0x01E0)) return false;
    fade_out_step(cpu, 0x0200);
    delay(cpu, 3000, 0x020A);
    fade_in(cpu, 0x0212);
    call_with(cpu, f_030C_0475, 0x030C, 0x0475, ENDING_SEG, 0x0217, {});
    if (type_text(cpu, 3, -1, 92, 0x0230)) return false;
    return true;
}

// Steps 11 to 15: the star field and the flight through it. Returns the
// flight's frame count, or -1 when the player ended the ending.
int stars_and_flight(CpuState* cpu) {
    const uint16_t saved = draw_page();
    set_draw_page(PAGE_BACKGROUND);
    fill_page(cpu, 0x0260);
    set_draw_page(saved);
    fade_out_step(cpu, 0x0270);

    mem_write16(blit_seg(), gd::bl::clip_y0, 40);
    mem_write16(blit_seg(), gd::bl::clip_y1, 160);
    for (int k = 0; k < STARS; ++k) {
        const uint16_t kind = rand_mod(cpu, 7, 0x0290);
        const int16_t x0 = clip(gd::bl::clip_x0), x1 = clip(gd::bl::clip_x1);
        const uint16_t x = uint16_t(x0 + rand_mod(cpu, uint16_t(x1 - x0 + 1), 0x02A0));
        const int16_t y0 = clip(gd::bl::clip_y0), y1 = clip(gd::bl::clip_y1);
        const uint16_t y = uint16_t(y0 + rand_mod(cpu, uint16_t(y1 - y0 + 1), 0x02B0));
        mem_write8(far_seg(), gd::backdrop_layer_record(k), uint8_t(kind));
        set_star(k, bd::x, x);
        set_star(k, bd::y_a, y);
        set_star(k, bd::y_b, y);
        set_star(k, bd::speed, uint16_t(-1 - 2 * kind));
        if (k + 1 < STARS) back_edge(cpu, image_address(ENDING_SEG, 0x02E0));
    }
    draw_stars(cpu, 0x0300);
    blit(cpu, native::blit_sprite, 0x0340, 100, 100, 34);
    fade_in(cpu, 0x0348);
    flip(cpu, 0x034D);

    int t = 0;
    for (;;) {
        if (key() == KEY_ESC) return -1;
        copy_background(cpu, 0x0360);
        star_step(cpu, 0x0365);
        draw_stars(cpu, 0x0370);
        blit(cpu, native::blit_sprite, 0x03B0, int16_t(100 + t / 2), 100, ship_frame(unsigned(t)));
        ++t;
        frame(cpu, 0x03C0);
        if (t >= 108 || key() == KEY_SPACE) break;
        back_edge(cpu, image_address(ENDING_SEG, 0x03E0));
    }
    return t;
}

// Steps 16 and 17: song 18 and the staff roll, until the last rows stand
// still and the song has ended.
void staff_roll(CpuState* cpu, unsigned t) {
    const uint16_t fs = far_seg(), dg = dgroup_seg();
    mem_write8(dg, gd::dg::song_number, uint8_t(mem_read8(dg, gd::dg::song_number) + 1));
    start_song(cpu, 0x0400);
    int16_t roll_y = int16_t(clip(gd::bl::clip_y1) + 10);
    int top = 0;
    uint16_t shrink = 1;
    for (;;) {
        if (key() == KEY_ESC) return;
        copy_background(cpu, 0x0420);
        star_step(cpu, 0x0425);
        draw_stars(cpu, 0x0430);
        call_native(cpu, native::blit_sprite_shrunk, ENDING_SEG, 0x0470,
                    {154, 100, shrink, gd::sprite_record(ship_frame(t)), fs});
        if (top == 47) ++shrink;
        const int16_t y0 = clip(gd::bl::clip_y0);
        if (int16_t(roll_y + 30) < y0) {
            ++top;
            roll_y = int16_t(roll_y + 30);
        }
        if (top < 48) roll_y = int16_t(roll_y - 1);
        ++t;
        const int rows = (clip(gd::bl::clip_y1) - y0) / 30 + 1;
        auto more_rows = [&](int i) { return i < rows && top + i < gd::staff_row::count; };
        for (int i = 0; more_rows(i); ++i) {
            const uint16_t row = gd::staff_row_record(top + i);
            const uint16_t len = far_strlen(cpu, {row, dg}, 0x0490);
            const uint16_t colour = mem_read8(dg, uint16_t(row + gd::staff_row::colour));
            call_with(cpu, f_116B_091E, 0x116B, 0x091E, ENDING_SEG, 0x04A8,
                      {uint16_t((40 - len) * 4), uint16_t(roll_y + 30 * i), colour, row, dg});
            if (more_rows(i + 1)) back_edge(cpu, image_address(ENDING_SEG, 0x04B0));
        }
        frame(cpu, 0x04C0);
        if (mem_read8(fs, gd::fd::music_playing) == 0 && top == 48) return;
        back_edge(cpu, image_address(ENDING_SEG, 0x04E0));
    }
}
}  // namespace

void f_0EFF_000A(CpuState* cpu) {
    if (pictures_and_texts(cpu)) {
        const int t = stars_and_flight(cpu);
        if (t >= 0) staff_roll(cpu, unsigned(t));
    }
    retf(cpu);
}
