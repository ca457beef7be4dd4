// The fixture of the game-service tests: a fresh machine with the built-in
// image in guest memory, the recompiled routines registered, C-library
// doubles over a temporary game folder, and recording doubles for the
// routines of other modules that the services call.
#pragma once
#include <string>

#include "call_log.h"
#include "game_files.h"
#include "image/game_data.h"
#include "support/machine.h"

class ServicesTest : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the test's own data files into the folder.
    void write_game(uint32_t seed, bool with_score);

    uint16_t fs() const { return uint16_t(load_segment + gd::FAR_DATA_REL); }
    uint16_t dg() const { return uint16_t(load_segment + gd::DGROUP_REL); }
    uint16_t bl() const { return uint16_t(load_segment + gd::BLITTER_REL); }
    uint16_t draw_page() const { return mem_read16(bl(), gd::bl::draw_page_seg); }

    // Calls a routine with word arguments pushed right to left and removes
    // them afterwards, as the DOS program's callers do; the program must
    // not end inside.
    void call(uint16_t rel_seg, uint16_t off, std::initializer_list<uint16_t> args = {});

    TempDir dir;
    VakDat vak;
    std::vector<SpriteFile> sprites;
};

// The same on a headless machine: BIOS vectors, the host poll on the
// virtual clock and its retrace probe.
class HeadlessServicesTest : public ServicesTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Copies guest bytes out.
std::vector<uint8_t> guest_bytes(uint16_t seg, uint16_t off, size_t n);

// Pixel (x, y) of a mode-Y page (A000h, A400h, A800h or AC00h).
uint8_t page_pixel(uint16_t page, int x, int y);
