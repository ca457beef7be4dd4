// The two ASCII fonts come from the Debian console fonts (package
// console-setup-linux), read from their gzipped PSF files; the Hangul jamo
// sets are our own pattern glyphs.
#include <zlib.h>

#include <cstring>

#include "tools/vak-testgame/testgame.h"

namespace testgame {

namespace {

bool read_gzip(const char* path, Bytes& out) {
    gzFile f = gzopen(path, "rb");
    if (!f) return false;
    uint8_t buf[4096];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    gzclose(f);
    return n == 0 && !out.empty();
}

// Finds the glyph of each ASCII code 0x20..0x7E through the font's Unicode
// table (console fonts are not in ASCII order) and copies its rows.
bool psf_ascii(const Bytes& psf, int height, uint8_t* out, std::string& error) {
    // PSF1: magic 36 04, mode, glyph height; 256 or 512 glyphs of 8 pixels
    // wide; with a Unicode table (u16 code points per glyph, 0xFFFE starting
    // a sequence, 0xFFFF ending the glyph's list) when the mode says so.
    if (psf.size() < 4 || psf[0] != 0x36 || psf[1] != 0x04) {
        error = "not a PSF1 font";
        return false;
    }
    const size_t glyphs = (psf[2] & 1) ? 512 : 256, charsize = psf[3], header = 4;
    const bool has_table = (psf[2] & 6) != 0;
    if (charsize != size_t(height) || header + glyphs * charsize > psf.size()) {
        error = "unexpected glyph size";
        return false;
    }
    std::vector<int> glyph_of(128, -1);
    if (has_table) {
        size_t p = header + glyphs * charsize;
        for (size_t g = 0; g < glyphs && p + 1 < psf.size(); g++) {
            bool in_sequence = false;
            for (; p + 1 < psf.size(); p += 2) {
                uint32_t cp = uint32_t(psf[p] | psf[p + 1] << 8);
                if (cp == 0xFFFF) {
                    p += 2;
                    break;
                }
                if (cp == 0xFFFE) in_sequence = true;
                if (!in_sequence && cp < 128 && glyph_of[cp] < 0) glyph_of[cp] = int(g);
            }
        }
    } else {
        for (int c = 0; c < 128; c++) glyph_of[c] = c;
    }
    for (int c = 0x20; c <= 0x7E; c++) {
        if (glyph_of[c] < 0) {
            error = "font has no glyph for an ASCII character";
            return false;
        }
        memcpy(out + (c - 0x20) * height, &psf[header + size_t(glyph_of[c]) * charsize], size_t(height));
    }
    return true;
}

}  // namespace

bool load_fonts(Fonts& fonts, std::string& error) {
    const struct {
        const char* path;
        int height;
        uint8_t* out;
    } wanted[] = {{CONSOLE_FONT_8X8, 8, fonts.font8x8}, {CONSOLE_FONT_8X16, 16, fonts.font8x16}};
    for (const auto& w : wanted) {
        Bytes psf;
        if (!read_gzip(w.path, psf)) {
            error = std::string("cannot read ") + w.path + " (install console-setup-linux)";
            return false;
        }
        std::string why;
        if (!psf_ascii(psf, w.height, w.out, why)) {
            error = std::string(w.path) + ": " + why;
            return false;
        }
    }
    return true;
}

Bytes make_jamo_glyphs() {
    Bytes out;
    const struct {
        int sets, glyphs, band;
    } kinds[] = {{gd::JAMO_INITIAL_SETS, gd::JAMO_INITIALS, JAMO_INITIAL_BAND},
                 {gd::JAMO_MEDIAL_SETS, gd::JAMO_MEDIALS, JAMO_MEDIAL_BAND},
                 {gd::JAMO_FINAL_SETS, gd::JAMO_FINALS, JAMO_FINAL_BAND}};
    for (const auto& k : kinds) {
        for (int s = 0; s < k.sets; s++) {
            for (int i = 0; i < k.glyphs; i++) {
                uint8_t g[gd::GLYPH16_BYTES] = {};
                g[2 * k.band] = uint8_t(0x80 | s);
                g[2 * k.band + 1] = uint8_t(0x80 | i);
                g[2 * k.band + 2] = 0xFF;
                g[2 * k.band + 3] = 0xFF;
                out.insert(out.end(), g, g + gd::GLYPH16_BYTES);
            }
        }
    }
    return out;
}

}  // namespace testgame
