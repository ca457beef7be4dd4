// The ending of the game: six pictures with two short flights, four typed
// texts over song 17, then a star field with the flying ship and, over
// song 18, the staff roll scrolling up through the band between rows 40
// and 160. Esc ends it at the start of any animation frame; Space cuts the
// two flights and the star flight short after a frame.
#include "game/presentation/present_common.h"
#include "game/routines.h"
#include "image/sprites.h"

using namespace recomp;
using namespace game;
using namespace pres;
namespace bd = gd::backdrop_layer;
namespace spr = gd::spr;

namespace {
constexpr int STARS = 30;
constexpr uint8_t TEXT_COLOUR = 0x1F;

// Ending text i typed at (x, y); x < 0 centres it. True: the player asked
// to end.
bool ending_text(CpuState* cpu, int i, int16_t x, int16_t y, uint16_t ret_ip) {
    const FarPtr text = read_far(dgroup_seg(), uint16_t(gd::dg::ending_texts + 4 * i));
    if (x < 0) x = int16_t((40 - far_strlen(cpu, ENDING_SEG, ret_ip, text)) * 4);
    return type_text(cpu, ENDING_SEG, uint16_t(ret_ip + 0x10), uint16_t(x), uint16_t(y), TEXT_COLOUR, text);
}

// The end of an animation frame, its calls and its wait at fixed steps
// after ret_ip.
void frame(CpuState* cpu, uint16_t ret_ip) {
    end_frame(cpu, ENDING_SEG, ret_ip, uint16_t(ret_ip + 5), uint16_t(ret_ip + 0x0C));
}

// The 30 stars: a centre pixel and four arms each, in the colours of the
// star's kind.
void draw_stars(CpuState* cpu, uint16_t ret_ip) {
    const uint16_t dg = dgroup_seg();
    for (int k = 0; k < STARS; ++k) {
        const uint8_t kind = layer_id(k);
        const uint16_t centre = mem_read8(dg, uint16_t(gd::dg::star_colours + 2 * kind));
        const uint16_t arm = mem_read8(dg, uint16_t(gd::dg::star_colours + 2 * kind + 1));
        const uint16_t x = layer_word(k, bd::x), y = layer_word(k, bd::y_a);
        put_pixel(cpu, ENDING_SEG, ret_ip, x, y, centre);
        put_pixel(cpu, ENDING_SEG, uint16_t(ret_ip + 0x08), x, uint16_t(y - 1), arm);
        put_pixel(cpu, ENDING_SEG, uint16_t(ret_ip + 0x10), x, uint16_t(y + 1), arm);
        put_pixel(cpu, ENDING_SEG, uint16_t(ret_ip + 0x18), uint16_t(x - 1), y, arm);
        put_pixel(cpu, ENDING_SEG, uint16_t(ret_ip + 0x20), uint16_t(x + 1), y, arm);
        if (k + 1 < STARS) back_edge(cpu, image_address(ENDING_SEG, uint16_t(ret_ip + 0x28)));
    }
}
void star_step(CpuState* cpu, uint16_t ret_ip) { call_routine(cpu, ENDING_SEG, 0x0CA2, ENDING_SEG, ret_ip); }

// The ship's frame in the star flight: each of its four frames for two
// animation frames.
uint16_t ship_frame(unsigned t) { return uint16_t(spr::ENDING_SHIP + (t & 7) / 2); }

// Steps 1 to 10: loading, the pictures, the two flights and the typed
// texts. False: the player ended the ending.
bool pictures_and_texts(CpuState* cpu) {
    const uint16_t fs = far_seg(), dg = dgroup_seg();
    release_all(cpu, ENDING_SEG, 0x0012);
    need_song(18);
    need_song(17);
    load_songs(cpu, ENDING_SEG, 0x0024);
    call_native(cpu, native::fmemset, ENDING_SEG, 0x0036,
                {uint16_t(gd::fd::sprite_needed + spr::ENDING_PICTURE_A), fs, 1, spr::ENDING_SPRITES});
    load_sprites(cpu, ENDING_SEG, 0x0040);

    show_page(cpu, ENDING_SEG, 0x0045);
    fill_page(cpu, ENDING_SEG, 0x004E, 0);
    blit(cpu, native::blit_sprite_opaque, ENDING_SEG, 0x005E, 0, 0, spr::ENDING_PICTURE_A);
    palette_fade(cpu, ENDING_SEG, 0x0068, 0);
    mem_write8(dg, gd::dg::song_number, 17);
    start_song(cpu, ENDING_SEG, 0x0072);
    delay(cpu, ENDING_SEG, 0x007C, 1500);
    if (ending_text(cpu, 0, -1, 111, 0x0090)) return false;

    picture(cpu, ENDING_SEG, 0x00B0, 160, 100, spr::ENDING_PICTURE_B);
    const uint16_t half_h = uint16_t(sprite_height(spr::ENDING_RISER) >> 1);
    for (uint16_t s = 4;;) {
        if (key_scan() == kb::SCAN_ESC) return false;
        copy_page(cpu, ENDING_SEG, 0x00C8, PAGE_A800);
        blit_shrunk(cpu, ENDING_SEG, 0x00DE, 160, int16_t(s + 70), uint16_t(s / 4), spr::ENDING_RISER);
        ++s;
        frame(cpu, 0x00E4);
        if (uint16_t(half_h + s) >= 80 || key_scan() == kb::SCAN_SPACE) break;
        back_edge(cpu, image_address(ENDING_SEG, 0x0100));
    }

    picture(cpu, ENDING_SEG, 0x0110, 160, 100, spr::ENDING_PICTURE_C);
    for (int16_t x = 340;;) {
        if (key_scan() == kb::SCAN_ESC) return false;
        copy_page(cpu, ENDING_SEG, 0x0128, PAGE_A800);
        blit_sprite(cpu, ENDING_SEG, 0x013C, x, int16_t(100 + (340 - x) / 10), spr::ENDING_FLYER);
        x = int16_t(x - 5);
        frame(cpu, 0x0144);
        if (x <= -40 || key_scan() == kb::SCAN_SPACE) break;
        back_edge(cpu, image_address(ENDING_SEG, 0x0160));
    }

    picture(cpu, ENDING_SEG, 0x0170, 160, 100, spr::ENDING_PICTURE_D);
    flip(cpu, ENDING_SEG, 0x0175);
    delay(cpu, ENDING_SEG, 0x017F, 2000);
    fade_out_step(cpu, ENDING_SEG, 0x0184);
    palette_fade(cpu, ENDING_SEG, 0x018C, 0);
    if (ending_text(cpu, 1, 0, 96, 0x01A0)) return false;
    fade_out_step(cpu, ENDING_SEG, 0x01C0);
    palette_fade(cpu, ENDING_SEG, 0x01C8, 0);
    if (ending_text(cpu, 2, 0, 96, 0x01E0)) return false;
    fade_out_step(cpu, ENDING_SEG, 0x0200);
    delay(cpu, ENDING_SEG, 0x020A, 3000);
    palette_fade(cpu, ENDING_SEG, 0x0212, 0);
    stop_song(cpu, ENDING_SEG, 0x0217);
    if (ending_text(cpu, 3, -1, 92, 0x0230)) return false;
    return true;
}

// Steps 11 to 15: the star field and the flight through it. Returns the
// flight's frame count, or -1 when the player ended the ending.
int stars_and_flight(CpuState* cpu) {
    const uint16_t saved = draw_page();
    set_draw_page(PAGE_A800);
    fill_page(cpu, ENDING_SEG, 0x0260, 0);
    set_draw_page(saved);
    fade_out_step(cpu, ENDING_SEG, 0x0270);

    set_clip(gd::bl::clip_y0, 40);
    set_clip(gd::bl::clip_y1, 160);
    for (int k = 0; k < STARS; ++k) {
        const uint16_t kind = uint16_t(rand_mod(cpu, ENDING_SEG, 0x0290, 7));
        const int16_t x0 = clip(gd::bl::clip_x0), x1 = clip(gd::bl::clip_x1);
        const uint16_t x = uint16_t(x0 + rand_mod(cpu, ENDING_SEG, 0x02A0, int16_t(x1 - x0 + 1)));
        const int16_t y0 = clip(gd::bl::clip_y0), y1 = clip(gd::bl::clip_y1);
        const uint16_t y = uint16_t(y0 + rand_mod(cpu, ENDING_SEG, 0x02B0, int16_t(y1 - y0 + 1)));
        set_layer_id(k, uint8_t(kind));
        set_layer_word(k, bd::x, x);
        set_layer_word(k, bd::y_a, y);
        set_layer_word(k, bd::y_b, y);
        set_layer_word(k, bd::speed, uint16_t(-1 - 2 * kind));
        if (k + 1 < STARS) back_edge(cpu, image_address(ENDING_SEG, 0x02E0));
    }
    draw_stars(cpu, 0x0300);
    blit_sprite(cpu, ENDING_SEG, 0x0340, 100, 100, spr::ENDING_SHIP);
    palette_fade(cpu, ENDING_SEG, 0x0348, 0);
    flip(cpu, ENDING_SEG, 0x034D);

    int t = 0;
    for (;;) {
        if (key_scan() == kb::SCAN_ESC) return -1;
        copy_page(cpu, ENDING_SEG, 0x0360, PAGE_A800);
        star_step(cpu, 0x0365);
        draw_stars(cpu, 0x0370);
        blit_sprite(cpu, ENDING_SEG, 0x03B0, int16_t(100 + t / 2), 100, ship_frame(unsigned(t)));
        ++t;
        frame(cpu, 0x03C0);
        if (t >= 108 || key_scan() == kb::SCAN_SPACE) break;
        back_edge(cpu, image_address(ENDING_SEG, 0x03E0));
    }
    return t;
}

// Steps 16 and 17: song 18 and the staff roll, until the last rows stand
// still and the song has ended.
void staff_roll(CpuState* cpu, unsigned t) {
    const uint16_t fs = far_seg(), dg = dgroup_seg();
    mem_write8(dg, gd::dg::song_number, uint8_t(mem_read8(dg, gd::dg::song_number) + 1));
    start_song(cpu, ENDING_SEG, 0x0400);
    int16_t roll_y = int16_t(clip(gd::bl::clip_y1) + 10);
    int top = 0;
    uint16_t shrink = 1;
    for (;;) {
        if (key_scan() == kb::SCAN_ESC) return;
        copy_page(cpu, ENDING_SEG, 0x0420, PAGE_A800);
        star_step(cpu, 0x0425);
        draw_stars(cpu, 0x0430);
        blit_shrunk(cpu, ENDING_SEG, 0x0470, 154, 100, shrink, ship_frame(t));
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
            const uint16_t len = far_strlen(cpu, ENDING_SEG, 0x0490, {row, dg});
            const uint16_t colour = mem_read8(dg, uint16_t(row + gd::staff_row::colour));
            draw_text(cpu, ENDING_SEG, 0x04A8, uint16_t((40 - len) * 4), uint16_t(roll_y + 30 * i), colour, {row, dg});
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
