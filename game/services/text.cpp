// Text on the draw page: 8x8 characters, 8x16 characters, and 16x16
// Hangul syllables in two-byte Johab code composed from jamo glyphs.
#include "game/guest_calls.h"
#include "game/routines.h"

using namespace recomp;
using namespace game;

namespace {
constexpr uint8_t NO_GLYPH = 0xFF;

// The font glyph of a printable character; null for codes outside
// 0x20..0x7E, which the fonts do not hold.
bool font_glyph(uint16_t font_ptr_var, uint8_t c, uint16_t glyph_bytes, FarPtr* glyph) {
    if (c < 0x20 || c > 0x7E) return false;
    FarPtr font = read_far(far_seg(), font_ptr_var);
    *glyph = {uint16_t(font.off + (c - 0x20) * glyph_bytes), font.seg};
    return true;
}

// Initial-consonant set by medial vowel code, without and with a final
// consonant; -1 keeps the current set.
int initial_set_for(int medial, bool has_final) {
    switch (medial) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 10:
    case 11:
    case 12:
    case 29: return has_final ? 5 : 0;
    case 13:
    case 19:
    case 27: return has_final ? 6 : 1;
    case 20:
    case 26: return has_final ? 6 : 2;
    case 14:
    case 15:
    case 18:
    case 28: return has_final ? 7 : 3;
    case 21:
    case 22:
    case 23: return has_final ? 7 : 4;
    default: return -1;
    }
}

int final_set_for(int medial) {
    switch (medial) {
    case 3:
    case 5:
    case 14: return 0;
    case 13:
    case 19:
    case 20:
    case 26:
    case 27: return 2;
    default: return 1;
    }
}

// Composes the syllable lead * 256 + trail into hangul_glyph.
void compose_syllable(CpuState* cpu, uint8_t lead, uint8_t trail) {
    const uint16_t fs = far_seg(), dg = dgroup_seg();
    const FarPtr bytes = read_far(fs, gd::fd::hangul_code_bytes);
    mem_write8(bytes.seg, uint16_t(bytes.off + 1), lead);
    mem_write8(bytes.seg, bytes.off, trail);
    const FarPtr code = read_far(fs, gd::fd::hangul_code);
    const uint16_t w = mem_read16(code.seg, code.off);
    const int fin = w & 0x1F, med = (w >> 5) & 0x1F, ini = (w >> 10) & 0x1F;

    mem_write8(fs, gd::fd::jamo_medial_set, fin == 1 ? 0 : 1);
    const int iset = initial_set_for(med, fin != 1);
    if (iset >= 0) mem_write8(fs, gd::fd::jamo_initial_set, uint8_t(iset));
    if (fin != 1) mem_write8(fs, gd::fd::jamo_final_set, uint8_t(final_set_for(med)));

    const uint8_t ii = mem_read8(dg, uint16_t(gd::dg::hangul_initial_index + ini));
    if (ini == 1 || ii == NO_GLYPH) {
        call_native(cpu, native::fmemset, LOADER_SEG, 0x0A2C, {gd::fd::hangul_glyph, fs, 0, gd::GLYPH16_BYTES});
    } else {
        const uint16_t src =
            uint16_t(gd::fd::jamo_initial_glyphs +
                     mem_read8(fs, gd::fd::jamo_initial_set) * gd::JAMO_INITIAL_SET_BYTES + ii * gd::GLYPH16_BYTES);
        call_native(cpu, native::fmemmove, LOADER_SEG, 0x0A5E, {gd::fd::hangul_glyph, fs, src, fs, gd::GLYPH16_BYTES});
    }
    auto or_in = [&](uint16_t src, uint32_t edge) {
        for (uint16_t i = 0; i < gd::GLYPH16_BYTES; ++i) {
            const uint16_t at = uint16_t(gd::fd::hangul_glyph + i);
            mem_write8(fs, at, uint8_t(mem_read8(fs, at) | mem_read8(fs, uint16_t(src + i))));
            if (i + 1 < gd::GLYPH16_BYTES) back_edge(cpu, edge);
        }
    };
    const uint8_t mi = mem_read8(dg, uint16_t(gd::dg::hangul_medial_index + med));
    if (med != 2 && mi != NO_GLYPH)
        or_in(uint16_t(gd::fd::jamo_medial_glyphs + mem_read8(fs, gd::fd::jamo_medial_set) * gd::JAMO_MEDIAL_SET_BYTES +
                       mi * gd::GLYPH16_BYTES),
              image_address(LOADER_SEG, 0x0AC4));
    const uint8_t fi = mem_read8(dg, uint16_t(gd::dg::hangul_final_index + fin));
    if (fin != 1 && fi != NO_GLYPH)
        or_in(uint16_t(gd::fd::jamo_final_glyphs + mem_read8(fs, gd::fd::jamo_final_set) * gd::JAMO_FINAL_SET_BYTES +
                       fi * gd::GLYPH16_BYTES),
              image_address(LOADER_SEG, 0x0B2A));
}
}  // namespace

// (x, y, colour, string): 8x8 text, 8 pixels a character. Characters the
// font does not hold are left out, their cell stays as it was.
void f_116B_089D(CpuState* cpu) {
    const uint16_t x = arg(cpu, 0), y = arg(cpu, 1), colour = arg(cpu, 2);
    const FarPtr s{arg(cpu, 3), arg(cpu, 4)};
    for (uint16_t i = 0; i < far_strlen(cpu, LOADER_SEG, 0x08BA, s); ++i) {
        FarPtr glyph;
        if (font_glyph(gd::fd::font8x8, mem_read8(s.seg, uint16_t(s.off + i)), 8, &glyph))
            call_native(cpu, native::blit_glyph8x8, LOADER_SEG, 0x0904,
                        {uint16_t(x + 8 * i), y, colour, glyph.off, glyph.seg});
        back_edge(cpu, image_address(LOADER_SEG, 0x0917));
    }
    retf(cpu);
}

// (x, y, colour, string): 8x16 text; a byte of 80h or more starts a
// two-byte Hangul syllable drawn 16 pixels wide.
void f_116B_091E(CpuState* cpu) {
    const uint16_t x = arg(cpu, 0), y = arg(cpu, 1), colour = arg(cpu, 2);
    const FarPtr s{arg(cpu, 3), arg(cpu, 4)};
    uint16_t pen = x;
    for (uint16_t i = 0; i < far_strlen(cpu, LOADER_SEG, 0x093A, s); ++i) {
        const uint8_t c = mem_read8(s.seg, uint16_t(s.off + i));
        if (c >= 0x80) {
            compose_syllable(cpu, c, mem_read8(s.seg, uint16_t(s.off + i + 1)));
            ++i;
            call_native(cpu, native::blit_glyph16, LOADER_SEG, 0x09B8,
                        {pen, y, colour, gd::fd::hangul_glyph, far_seg()});
            pen = uint16_t(pen + 16);
        } else {
            FarPtr glyph;
            if (font_glyph(gd::fd::font8x16, c, 16, &glyph))
                call_native(cpu, native::blit_glyph8x16, LOADER_SEG, 0x09F4, {pen, y, colour, glyph.off, glyph.seg});
            pen = uint16_t(pen + 8);
        }
        back_edge(cpu, image_address(LOADER_SEG, 0x0A0C));
    }
    retf(cpu);
}
