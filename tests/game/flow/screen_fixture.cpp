/*
 * Runs a front-end screen as guest code on the emulated CPU and records what it draws and calls.
 * ScreenTest::run loads the script and calls the screen; the call hook then answers known far
 * calls by writing to the shared seen record, and the call for the page flip feeds the next
 * scripted byte through IRQ 1. The poll hook takes the timer's place, so the screen's wait loops
 * can end without real time passing. SetUp has to come first, because it copies in the image,
 * installs the keyboard handler and sets both hooks.
 */
#include "screen_fixture.h"

#include <cstdio>
#include <cstring>

#include "game/routines.h"
#include "image/builtin_image.h"
#include "image/sprites.h"
#include "runtime/calls/native_entries.h"
#include "runtime/clib/clib.h"
#include "runtime/host/options.h"
#include "runtime/pc/bios.h"
#include "runtime/pc/ports.h"

Seen seen;

// The latch is filled before the interrupt is raised, so the handler that IRQ 1 starts finds this
// byte at the port.
void key_byte(CpuState* cpu, uint8_t byte) {
    port60_latch = byte;
    deliver_irq(cpu, 1);
}

std::string blit_event(bool opaque, int n, int x, int y, uint16_t page) {
    char e[64];
    std::snprintf(e, sizeof e, "%s %02X at %d,%d on %04X", opaque ? "opaque" : "sprite", n, x, y, page);
    return e;
}

std::string load_event(int options_backdrop, int hiscore_backdrop) {
    return "load sprites options:" + std::to_string(options_backdrop) + " hiscore:" + std::to_string(hiscore_backdrop);
}

namespace {

// Word argument n of a far call at its entry: the four-byte return address lies at SP, so argument
// 0 is at SP + 4 and argument 2 at SP + 8. It has to be read before doubles moves SP.
uint16_t a(const CpuState* cpu, int n) { return mem_read16(cpu->SS, uint16_t(cpu->SP + 4 + 2 * n)); }

std::string guest_text(uint16_t seg, uint16_t off) {
    std::string s;
    for (uint8_t c; (c = mem_read8(seg, off)) != 0; ++off) s += char(c);
    return s;
}

uint16_t draw_page() { return mem_read16(uint16_t(load_segment + gd::BLITTER_REL), gd::bl::draw_page_seg); }

// The page flip ends a frame: the next scripted byte arrives. An empty
// script presses Esc so that a test that forgot to leave cannot hang.
void frame_end(CpuState* cpu) {
    // The page copy opens a frame and the flip ends it, so the last entry is the frame just
    // finished; the value is -1 when nothing has been drawn yet.
    const int frame = int(seen.frames.size()) - 1;
    if (seen.on_frame) seen.on_frame(frame);
    int byte = 0x01;
    if (!seen.script.empty()) {
        byte = seen.script.front();
        seen.script.pop_front();
    }
    // A negative entry uses up its frame without delivering a key.
    if (byte >= 0) key_byte(cpu, uint8_t(byte));
}

// Stands in for the timer: the frame latch opens at the frame wait's poll.
void poll_double(CpuState* cpu, uint32_t image_addr) {
    seen.polls.push_back(image_addr);
    if (image_addr == image_address(0x0000, 0x1024) || image_addr == image_address(0x0000, 0x14C0))
        mem_write8(fs(), gd::fd::frame_latch, 0);
    // The text entry's waits: the next typed byte.
    const bool typing = image_addr == image_address(0x0C6A, 0x0A9A) || image_addr == image_address(0x0C6A, 0x0B5C);
    // An empty typed queue delivers nothing, unlike an empty script.
    if (typing && !seen.typed.empty()) {
        const int byte = seen.typed.front();
        seen.typed.pop_front();
        if (byte >= 0) key_byte(cpu, uint8_t(byte));
    }
}

// Returns 1 for a call it has answered itself and 0 to let the call go on to the registered
// routine.
int doubles(CpuState* cpu, int, uint16_t rel_seg, uint16_t off) {
    const uint32_t at = image_address(rel_seg, off);
    if (at == image_address(0x116B, 0x091E) || at == image_address(0x116B, 0x089D)) {
        // A text drawn before the first page copy still needs a frame to go into.
        if (seen.frames.empty()) seen.frames.emplace_back();
        // The string is a far pointer with its offset first, hence argument 4 as segment and 3 as
        // offset.
        seen.frames.back().push_back({a(cpu, 0), a(cpu, 1), a(cpu, 2), guest_text(a(cpu, 4), a(cpu, 3))});
        if (at == image_address(0x116B, 0x089D)) seen.frames.back().back().s += " (8x8)";
    } else if (at == image_address(0x04A4, 0x1121)) {
        EXPECT_EQ(a(cpu, 0), 0xA800);
        seen.frames.emplace_back();
    } else if (at == image_address(native::blit_sprite.seg, native::blit_sprite.off) ||
               at == image_address(native::blit_sprite_opaque.seg, native::blit_sprite_opaque.off)) {
        const bool opaque = off == native::blit_sprite_opaque.off;
        // The argument is the offset of a sprite record; sprite_dir + 3 * size gives sprite 3.
        const int n = (a(cpu, 2) - gd::fd::sprite_dir) / gd::sprite_rec::size;
        EXPECT_EQ(a(cpu, 3), fs());
        seen.events.push_back(blit_event(opaque, n, a(cpu, 0), a(cpu, 1), draw_page()));
    } else if (at == image_address(0x04A4, 0x10D2)) {
        char e[32];
        std::snprintf(e, sizeof e, "fill %d on %04X", a(cpu, 0), draw_page());
        seen.events.push_back(e);
    } else if (at == image_address(0x116B, 0x05F9)) {
        seen.events.push_back(load_event(mem_read8(fs(), uint16_t(gd::fd::sprite_needed + gd::spr::OPTIONS_BACKDROP)),
                                         mem_read8(fs(), uint16_t(gd::fd::sprite_needed + gd::spr::HISCORE_BACKDROP))));
    } else if (at == image_address(0x0D81, 0x0002)) {
        seen.events.push_back("ship reset");
    } else if (at == image_address(0x0D24, 0x0006)) {
        seen.events.push_back("items free");
    } else if (at == image_address(native::blit_show_page.seg, native::blit_show_page.off)) {
        seen.shows++;
    } else if (at == image_address(0x04A4, 0x1107)) {
        frame_end(cpu);
    } else if (at == image_address(0x04A4, 0x0CCA)) {
        seen.events.push_back("fade " + std::to_string(a(cpu, 0)));
    } else if (at == image_address(0x0FD8, 0x000E)) {
        seen.events.push_back("opening");
    } else if (at == image_address(0x030C, 0x002C)) {
        mem_write8(fs(), gd::fd::music_playing, seen.music ? 1 : 0);
        seen.events.push_back("play " + std::to_string(mem_read8(dg(), gd::dg::song_number)));
    } else if (at == image_address(0x030C, 0x0475)) {
        mem_write8(fs(), gd::fd::music_playing, 0);
        seen.events.push_back("stop");
    } else if (at == image_address(0x0000, 0x26DF)) {
        seen.events.push_back("title");
    } else if (at == image_address(0x04A4, 0x11C6)) {
        seen.events.push_back("release");
    } else if (at == image_address(0x030C, 0x16AA)) {
        seen.events.push_back("load songs " + std::to_string(mem_read8(fs(), uint16_t(gd::fd::song_needed + 11))));
    } else {
        return 0;
    }
    // Drops the far return address and leaves the arguments for the caller to remove.
    cpu->SP = uint16_t(cpu->SP + 4);
    return 1;
}

}  // namespace

void ScreenTest::SetUp() {
    MachineTest::SetUp();
    seen = Seen{};
    std::memcpy(guest_mem + uint32_t(load_segment) * 16, builtin_image(), BUILTIN_IMAGE_BYTES);
    clib_register();
    register_recompiled();
    host_options.headless = 1;
    bios_setup();
    call_guest(&cpu, 0x0C6A, 0x0006);  // the game's keyboard handler
    // The hooks go in after the keyboard handler is installed, so nothing from that call lands in
    // seen.
    call_intercept_hook = doubles;
    poll_hook = poll_double;
    mem_write16(uint16_t(load_segment + gd::BLITTER_REL), gd::bl::draw_page_seg, 0xA000);
}

void ScreenTest::run(uint16_t off, const std::vector<int>& script) {
    seen.script.assign(script.begin(), script.end());
    const uint16_t sp = cpu.SP;
    call_guest(&cpu, 0x0000, off);
    EXPECT_EQ(cpu.SP, sp);
    // A screen that switches the draw page has to put back the one SetUp chose.
    EXPECT_EQ(draw_page(), 0xA000);
}
