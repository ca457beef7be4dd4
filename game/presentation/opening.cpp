// The opening of the game: two title pictures, each for the length of its
// song (a voice clip after the first), thirteen story texts typed over
// pictures with songs 13 to 16, and a final animation in which a craft
// rises into the hangar's picture and shrinks away. Esc ends the animation early,
// Space shortens each of its parts, and any key while a text is typed ends
// the whole opening.
#include "game/presentation/present_common.h"
#include "game/routines.h"
#include "image/sprites.h"

using namespace recomp;
using namespace game;
using namespace pres;
namespace spr = gd::spr;

namespace {

uint16_t half_width(uint16_t n) { return uint16_t(sprite_width(n) >> 1); }
uint16_t half_height(uint16_t n) { return uint16_t(sprite_height(n) >> 1); }

// Sets one needed flag per sprite for count sprites in a row. Nothing is loaded until load_sprites
// runs.
void mark_sprites(CpuState* cpu, uint16_t first, uint16_t count, uint16_t ret_ip) {
    call_native(cpu, native::fmemset, OPENING_SEG, ret_ip,
                {uint16_t(gd::fd::sprite_needed + first), far_seg(), 1, count});
}

// start_song takes no song argument, so the number has to be stored first. Later steps add one to
// the stored number: from 13 it goes to 14 before text 3, to 15 in the scene of text 10 and to 16
// in that of text 11.
void play_song(CpuState* cpu, uint8_t song, uint16_t ret_ip) {
    mem_write8(dgroup_seg(), gd::dg::song_number, song);
    start_song(cpu, OPENING_SEG, ret_ip);
}

// The table holds far pointers of four bytes each, so text 3 is found at offset 12.
FarPtr text_ptr(int i) { return read_far(dgroup_seg(), uint16_t(gd::dg::opening_texts + 4 * i)); }

// Types text i at (x, y); true when the opening is to end.
bool opening_text(CpuState* cpu, int i, uint16_t x, uint16_t y, uint16_t ret_ip) {
    return type_text(cpu, OPENING_SEG, ret_ip, x, y, 0x1F, text_ptr(i));
}
// A story scene: picture n with text i.
bool story_scene(CpuState* cpu, uint16_t n, int i, uint16_t ret_ip) {
    const FarPtr t = text_ptr(i);
    // The routine fades the old picture out itself and moves on to the next song unless n is the
    // silent scene, so callers do neither. Its answer comes back in AL.
    call_routine(cpu, OPENING_SEG, 0x0C75, OPENING_SEG, ret_ip, {n, t.off, t.seg});
    return lo(cpu->AX) != 0;
}
// y is the sprite's centre. The whole sprite is left on the draw page afterwards, so the text can
// follow directly.
void dissolve(CpuState* cpu, uint16_t y, uint16_t n, uint16_t ret_ip) {
    call_routine(cpu, OPENING_SEG, 0x0ACA, OPENING_SEG, ret_ip, {160, y, n});
}

// The screen is 40 columns of 8 pixels, so 31 free columns leave 31 * 4 = 124 pixels on the left.
// A text of another length needs another value.
constexpr uint16_t CENTRED_NINE = (40 - 9) * 4;  // texts 0 and 2 are nine characters

// The two title pictures, each shown for the length of its song.
void title_pictures(CpuState* cpu) {
    constexpr uint16_t first = spr::OPENING_TITLE, second = spr::OPENING_TITLE + 1;
    release_all(cpu, OPENING_SEG, 0x0013);
    need_song(12);
    need_song(19);
    load_songs(cpu, OPENING_SEG, 0x0025);
    need_sprite(second);
    need_sprite(first);
    load_sprites(cpu, OPENING_SEG, 0x0037);

    fill_page(cpu, OPENING_SEG, 0x0041, 0);
    // The opaque blit takes the top left corner, unlike blit_sprite, which takes the centre. Half
    // the size is therefore subtracted: a 320 by 200 picture lands at (0, 0).
    blit(cpu, native::blit_sprite_opaque, OPENING_SEG, 0x005E, uint16_t(160 - half_width(first)),
         uint16_t(100 - half_height(first)), first);
    show_page(cpu, OPENING_SEG, 0x0063);
    play_song(cpu, 12, 0x006D);
    palette_fade(cpu, OPENING_SEG, 0x0077, 0);
    song_wait(cpu, image_address(OPENING_SEG, 0x0080));

    load_voice(cpu, OPENING_SEG, 0x008A, 0);
    play_voice(cpu, OPENING_SEG, 0x008F);
    voice_wait(cpu, image_address(OPENING_SEG, 0x0098));

    // There has been no flip since the first picture went on show, so the second is drawn on the
    // visible page; fading to black first hides the change.
    palette_fade(cpu, OPENING_SEG, 0x00A2, 1);
    fill_page(cpu, OPENING_SEG, 0x00AC, 0);
    blit(cpu, native::blit_sprite_opaque, OPENING_SEG, 0x00C9, uint16_t(160 - half_width(second)),
         uint16_t(100 - half_height(second)), second);
    play_song(cpu, 19, 0x00D3);
    palette_fade(cpu, OPENING_SEG, 0x00DD, 0);
    song_wait(cpu, image_address(OPENING_SEG, 0x00E6));
    palette_fade(cpu, OPENING_SEG, 0x00F0, 1);
}

// The thirteen story texts; true when a key ended the opening.
bool story_texts(CpuState* cpu) {
    release_all(cpu, OPENING_SEG, 0x00F5);
    mark_sprites(cpu, spr::STORY_TOP, spr::STORY_PICTURES, 0x0106);
    load_sprites(cpu, OPENING_SEG, 0x010B);
    for (uint16_t song : {15, 14, 13}) need_song(song);
    load_songs(cpu, OPENING_SEG, 0x0124);

    // The titles left the palette black. It is brought back over an empty page so that the typed
    // text can be seen.
    fill_page(cpu, OPENING_SEG, 0x012E, 0);
    palette_fade(cpu, OPENING_SEG, 0x0138, 0);
    play_song(cpu, 13, 0x0142);
    if (opening_text(cpu, 0, CENTRED_NINE, 92, 0x015C)) return true;

    // This wait comes on top of the 2000 inside fade_out_step, so the first text stands for 4000
    // unless a wait is cut short.
    delay(cpu, OPENING_SEG, 0x016B, 2000);
    fade_out_step(cpu, OPENING_SEG, 0x0170);
    palette_fade(cpu, OPENING_SEG, 0x017A, 0);
    if (opening_text(cpu, 1, 16, 92, 0x0194)) return true;

    fade_out_step(cpu, OPENING_SEG, 0x01A3);
    palette_fade(cpu, OPENING_SEG, 0x01AD, 0);
    if (opening_text(cpu, 2, CENTRED_NINE, 92, 0x01C7)) return true;

    play_song(cpu, uint8_t(mem_read8(dgroup_seg(), gd::dg::song_number) + 1), 0x01D6);

    fade_out_step(cpu, OPENING_SEG, 0x01DB);
    // With its centre at half its height, the picture touches the top edge of the screen and
    // leaves the rows below for the text.
    blit(cpu, native::blit_sprite, OPENING_SEG, 0x01F5, 160, half_height(spr::STORY_TOP), spr::STORY_TOP);
    palette_fade(cpu, OPENING_SEG, 0x01FF, 0);
    if (opening_text(cpu, 3, 16, 111, 0x0219)) return true;

    // Two screens with their overlays dissolved in, then stamped.
    fade_out_step(cpu, OPENING_SEG, 0x0228);
    blit(cpu, native::blit_sprite_opaque, OPENING_SEG, 0x0238, 0, 0, spr::STORY_SCREEN_A);
    fade_in_step(cpu, OPENING_SEG, 0x023D);
    // The centre is placed so that the overlay's lower edge rests near row 94: a height of 60
    // gives centre 64 and rows 34 to 94. The dissolve runs after the fade-in, or it would happen
    // in the dark.
    dissolve(cpu, uint16_t(94 - half_height(spr::STORY_OVERLAY_A)), spr::STORY_OVERLAY_A, 0x0255);
    if (opening_text(cpu, 4, 16, 100, 0x026F)) return true;

    fade_out_step(cpu, OPENING_SEG, 0x027E);
    blit(cpu, native::blit_sprite_opaque, OPENING_SEG, 0x028E, 0, 0, spr::STORY_SCREEN_B);
    fade_in_step(cpu, OPENING_SEG, 0x0293);
    dissolve(cpu, uint16_t(95 - half_height(spr::STORY_OVERLAY_B)), spr::STORY_OVERLAY_B, 0x02AB);
    if (opening_text(cpu, 5, 16, 111, 0x02C5)) return true;

    fade_out_step(cpu, OPENING_SEG, 0x02D4);
    blit(cpu, native::blit_sprite_opaque, OPENING_SEG, 0x02E4, 0, 0, spr::STORY_SCREEN_A);
    // The overlay is stamped at the place where it dissolved in before, while the palette is still
    // black, so the screen returns complete.
    blit(cpu, native::blit_sprite, OPENING_SEG, 0x02FC, 160, uint16_t(94 - half_height(spr::STORY_OVERLAY_A)),
         spr::STORY_OVERLAY_A);
    fade_in_step(cpu, OPENING_SEG, 0x0301);
    if (opening_text(cpu, 6, 16, 111, 0x031B)) return true;

    fade_out_step(cpu, OPENING_SEG, 0x032A);
    blit(cpu, native::blit_sprite_opaque, OPENING_SEG, 0x033A, 0, 0, spr::STORY_SCREEN_B);
    blit(cpu, native::blit_sprite, OPENING_SEG, 0x0352, 160, uint16_t(95 - half_height(spr::STORY_OVERLAY_B)),
         spr::STORY_OVERLAY_B);
    fade_in_step(cpu, OPENING_SEG, 0x0357);
    if (opening_text(cpu, 7, 16, 111, 0x0371)) return true;

    fade_out_step(cpu, OPENING_SEG, 0x0380);
    blit(cpu, native::blit_sprite_opaque, OPENING_SEG, 0x0390, 0, 0, spr::STORY_SCREEN_C);
    fade_in_step(cpu, OPENING_SEG, 0x0395);
    if (opening_text(cpu, 8, 16, 111, 0x03AF)) return true;

    fade_out_step(cpu, OPENING_SEG, 0x03BE);
    palette_fade(cpu, OPENING_SEG, 0x03C8, 0);
    if (opening_text(cpu, 9, 16, 92, 0x03E2)) return true;

    call_routine(cpu, VIDEO_SEG, 0x11DF, OPENING_SEG, 0x03F1);
    need_sprite(spr::SCENE);
    load_sprites(cpu, OPENING_SEG, 0x03FB);
    if (story_scene(cpu, spr::SCENE, 10, 0x0411)) return true;

    // The song is stopped before release_all gives up the song data. Song 16 has to be loaded
    // afterwards, as the next scene starts it.
    stop_song(cpu, OPENING_SEG, 0x0420);
    release_all(cpu, OPENING_SEG, 0x0425);
    need_song(16);
    load_songs(cpu, OPENING_SEG, 0x042F);
    // The last two scenes and the final animation's sprites.
    constexpr uint16_t set_first = spr::SCENE + 1;
    // The count spans SCENE + 1 up to and including the last light frame: a first sprite 10 with
    // lights at 20 and 4 frames gives 14, sprites 10 to 23. final_animation loads nothing itself,
    // so its sprites must lie in this range.
    mark_sprites(cpu, set_first, spr::CRAFT_LIGHTS + spr::CRAFT_LIGHT_FRAMES - set_first, 0x0440);
    load_sprites(cpu, OPENING_SEG, 0x0445);

    if (story_scene(cpu, spr::SCENE + 1, 11, 0x045B)) return true;
    // The silent scene leaves the stored song number alone, so song 16 carries on.
    return story_scene(cpu, spr::SILENT_SCENE, 12, 0x0479);
}

// The craft rises into the hangar's picture, shows its lights and shrinks
// away.
void final_animation(CpuState* cpu) {
    // The clip ends at the picture's lower edge and the craft starts just beneath it. With a
    // picture 120 high and a craft 40 high, y1 is 160 and y starts at 180, so the craft is wholly
    // hidden at first.
    const uint16_t y1 = uint16_t(100 + half_height(spr::HANGAR));
    set_clip(gd::bl::clip_y1, y1);
    const uint16_t saved_page = draw_page();
    // The background page gets a picture without the craft. Copying it at the start of each frame
    // wipes out the previous position.
    set_draw_page(PAGE_A800);
    fill_page(cpu, OPENING_SEG, 0x04A5, 0);
    blit(cpu, native::blit_sprite, OPENING_SEG, 0x04B8, 160, 100, spr::HANGAR);
    set_draw_page(saved_page);
    uint16_t y = uint16_t(y1 + half_height(spr::CRAFT));

    fade_out_step(cpu, OPENING_SEG, 0x04D5);
    blit(cpu, native::blit_sprite, OPENING_SEG, 0x04E8, 160, 100, spr::HANGAR);
    palette_fade(cpu, OPENING_SEG, 0x04F2, 0);
    show_page(cpu, OPENING_SEG, 0x04F7);
    flip(cpu, OPENING_SEG, 0x04FC);
    delay(cpu, OPENING_SEG, 0x0506, 3000);

    // The rise: silhouettes in the colour of sprite_flash, clipped at y1.
    do {
        if (key_scan() == kb::SCAN_ESC) return;
        copy_page(cpu, OPENING_SEG, 0x0520, PAGE_A800);
        blit(cpu, native::blit_sprite_mono, OPENING_SEG, 0x0533, 160, y, spr::CRAFT);
        // Half of each height is added so that the flame's top meets the craft's bottom: heights
        // 40 and 20 put the flame 30 below the craft's centre.
        blit(cpu, native::blit_sprite_mono, OPENING_SEG, 0x055A, 160,
             uint16_t(y + half_height(spr::CRAFT) + half_height(spr::CRAFT_FLAME)), spr::CRAFT_FLAME);
        --y;
        end_frame(cpu, OPENING_SEG, 0x0563, 0x0568, 0x0570);
        // The rise ends at row 100 or on Space. After Space the craft jumps to its resting place,
        // since the drawing below uses 100 and not y.
        if (!(y > 100 && key_scan() != kb::SCAN_SPACE)) break;
        back_edge(cpu, image_address(OPENING_SEG, 0x0590));
    } while (true);

    {
        const uint16_t page = draw_page();
        // The flame is now drawn into the background page, so the frames that follow get it with
        // the copy and add only the craft and its lights.
        set_draw_page(PAGE_A800);
        blit(cpu, native::blit_sprite, OPENING_SEG, 0x05C4, 160,
             uint16_t(100 + half_height(spr::CRAFT) + half_height(spr::CRAFT_FLAME)), spr::CRAFT_FLAME);
        set_draw_page(page);
    }
    copy_page(cpu, OPENING_SEG, 0x05D6, PAGE_A800);
    blit(cpu, native::blit_sprite, OPENING_SEG, 0x05E9, 160, 100, spr::CRAFT);
    show_page(cpu, OPENING_SEG, 0x05EE);
    flip(cpu, OPENING_SEG, 0x05F3);
    delay(cpu, OPENING_SEG, 0x05FD, 2000);

    // Each round alternates its own pair of light sprites for 20 frames: offsets 0 and 1 first,
    // then 2 and 3. Space ends only the current round.
    for (uint16_t k = 0; k < 2; ++k) {
        for (uint16_t i = 0; i < 20; ++i) {
            if (key_scan() == kb::SCAN_ESC) return;
            copy_page(cpu, OPENING_SEG, 0x0620, PAGE_A800);
            blit(cpu, native::blit_sprite, OPENING_SEG, 0x0633, 160, 100, spr::CRAFT);
            blit(cpu, native::blit_sprite, OPENING_SEG, 0x0650, 160, 100, uint16_t(spr::CRAFT_LIGHTS + 2 * k + i % 2));
            end_frame(cpu, OPENING_SEG, 0x0655, 0x065A, 0x0662);
            if (key_scan() == kb::SCAN_SPACE) break;
            if (i < 19) back_edge(cpu, image_address(OPENING_SEG, 0x0680));
        }
        if (k == 0) back_edge(cpu, image_address(OPENING_SEG, 0x068C));
    }

    // The departure: Esc is not looked at here.
    for (uint16_t i = 2; i < 32; ++i) {
        copy_page(cpu, OPENING_SEG, 0x06A0, PAGE_A800);
        blit_shrunk(cpu, OPENING_SEG, 0x06B8, 160, 100, uint16_t(i / 2), spr::CRAFT);
        blit_shrunk(cpu, OPENING_SEG, 0x06D8, 160, 100, uint16_t(i / 2), uint16_t(spr::CRAFT_LIGHTS + 2 + i % 2));
        end_frame(cpu, OPENING_SEG, 0x06DD, 0x06E2, 0x06EA);
        if (key_scan() == kb::SCAN_SPACE) break;
        if (i < 31) back_edge(cpu, image_address(OPENING_SEG, 0x0700));
    }
}

}  // namespace

void f_0FD8_000E(CpuState* cpu) {
    title_pictures(cpu);
    // Leaving here needs no clip reset, because only final_animation changes the clip.
    if (story_texts(cpu)) {
        retf(cpu);
        return;
    }
    final_animation(cpu);
    // final_animation can return early on Esc and never restores the lower clip edge, so it is
    // reset here for every way out.
    set_clip(gd::bl::clip_y1, 200);
    retf(cpu);
}
