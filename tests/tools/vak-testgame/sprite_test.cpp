// vsprite.pat and vak.dat read back with a decoder of the test's own: the
// directory, every packing of the sprite RLE, the pixels the generator
// drew, and the sizes that screens and stages rely on.
#include <set>

#include "folder.h"
#include "image/object_states.h"
#include "image/sprites.h"
#include "tools/vak-testgame/testgame.h"

namespace spr = gd::spr;

namespace {

struct Entry {
    uint16_t w, h, packed;
    size_t offset;  // of the sprite's data in the file
};

std::vector<Entry> directory(const FileBytes& pat) {
    std::vector<Entry> dir;
    namespace sr = gd::sprite_rec;
    size_t base = pat.size() - sr::directory_bytes, offset = 0;
    for (int n = 0; n < sr::count; n++) {
        const size_t entry = base + sr::directory_entry * n;
        Entry e{le16(pat, entry + sr::width), le16(pat, entry + sr::height), le16(pat, entry + sr::packed_size),
                offset};
        offset += e.packed ? e.packed : size_t(e.w) * e.h;
        dir.push_back(e);
    }
    return dir;
}

struct Decoded {
    FileBytes px;
    bool within = true;  // never read past the packed data
    bool empty_packets = false, overlong = false;
};

// The sprite RLE as the file format defines it: control byte, bit 7 a run of
// (control & 0x7F) copies of the next byte, else that many literal bytes;
// the output stops at width * height, cutting the last packet.
Decoded decode(const FileBytes& pat, const Entry& e) {
    Decoded d;
    long wanted = long(e.w) * e.h;
    if (!e.packed) {
        d.px.assign(pat.begin() + long(e.offset), pat.begin() + long(e.offset) + wanted);
        return d;
    }
    size_t s = e.offset, end = e.offset + e.packed;
    while (wanted > 0) {
        if (s >= end) {
            d.within = false;
            break;
        }
        uint8_t control = pat[s];
        long len = control & 0x7F;
        if (len == 0) d.empty_packets = true;
        long take = std::min(len, wanted);
        if (take < len) d.overlong = true;
        size_t body = control & 0x80 ? 1 : size_t(len);
        if (s + 1 + body > end && take > 0) {
            d.within = false;
            break;
        }
        if (control & 0x80)
            d.px.insert(d.px.end(), size_t(take), pat[s + 1]);
        else
            d.px.insert(d.px.end(), pat.begin() + long(s) + 1, pat.begin() + long(s) + 1 + take);
        s += 1 + body;
        wanted -= take;
    }
    return d;
}

}  // namespace

TEST(TestgameSprites, EverySpriteDecodesToThePictureDrawn) {
    const GeneratedFolder& g = GeneratedFolder::get();
    ASSERT_EQ(g.status, 0);
    FileBytes pat = g.bytes("VSPRITE.PAT");
    auto dir = directory(pat);
    int raw = 0, rle = 0, empty_packets = 0, overlong = 0;
    for (int n = 0; n < gd::sprite_rec::count; n++) {
        SCOPED_TRACE("sprite " + std::to_string(n));
        const Entry& e = dir[n];
        ASSERT_GT(e.w, 0);
        ASSERT_GT(e.h, 0);
        Decoded d = decode(pat, e);
        EXPECT_TRUE(d.within);
        EXPECT_EQ(e.w, drawn_sprites()[n].w);
        EXPECT_EQ(e.h, drawn_sprites()[n].h);
        EXPECT_EQ(d.px, drawn_sprites()[n].px);
        (e.packed ? rle : raw)++;
        empty_packets += d.empty_packets;
        overlong += d.overlong;
    }
    EXPECT_GT(raw, 20);
    EXPECT_GT(rle, 100);
    EXPECT_GT(empty_packets, 20) << "zero-length packets 0x00 and 0x80";
    EXPECT_GT(overlong, 20) << "last packets that the decoder has to cut";
}

TEST(TestgameSprites, SizesAreThoseTheScreensAndStagesAssume) {
    const auto& s = drawn_sprites();
    auto size_is = [&](int n, int w, int h) {
        EXPECT_EQ(s[n].w, w) << "sprite " << n;
        EXPECT_EQ(s[n].h, h) << "sprite " << n;
    };
    const int strips[4][2] = {{80, 20}, {64, 14}, {40, 10}, {20, 6}};
    for (int k = 0; k < spr::GROUND_STRIPS; k++) {
        size_is(spr::NIGHT_GROUND + k, strips[k][0], strips[k][1]);
        size_is(spr::DAY_GROUND + k, strips[k][0], strips[k][1]);
    }
    for (int n : {spr::CAVERN, spr::CITY, spr::TITLE_BACKDROP, spr::OPTIONS_BACKDROP, spr::HISCORE_BACKDROP})
        size_is(n, 320, 200);
    size_is(spr::BAND_TILE, 64, 200);
    for (int n = spr::PLANET; n < spr::PLANET + spr::PLANETS; n++) {  // planets fit their 80 x 100 cells
        EXPECT_LE(s[n].w, 80);
        EXPECT_LE(s[n].h, 100);
    }
    // The logo: the emblem zooms for height / 20 - 2 frames and the zoom
    // pictures fit the work buffer; the sliding words are small enough to
    // be stamped.
    EXPECT_GE(s[spr::EMBLEM].h / 20, 3);
    EXPECT_LT(s[spr::EMBLEM].h, 300);
    for (int n : {spr::RIGHT_SLIDE, spr::LEFT_SLIDE}) {
        EXPECT_LT(s[n].w, 256);
        EXPECT_LT(s[n].h, 256);
    }
    for (int n : {spr::STORY_OVERLAY_A, spr::STORY_OVERLAY_B})
        EXPECT_LE(s[n].w * s[n].h, gd::WORK_BUFFER_BYTES);  // dissolves
    // The stage-4 boss stops once its right edge is inside the screen; the
    // block restore then erases it, so it must lie within columns 192..319.
    int hw = s[spr::BOSS + gd::boss::STATIONARY_STAGE].w / 2, x = 410;
    while (x + hw >= 320) x -= 10;
    EXPECT_GE(x - hw, 192);
    // HUD pieces stay on the screen at their places.
    EXPECT_LE(s[spr::WEAPON_FRAME].h, 20);
    EXPECT_LE(s[spr::SHIELD_FRAME].h, 16);
    EXPECT_LE(s[spr::SHIELD_FRAME].w, 160);
    // Shots take their speeds from their sizes: none may stand still.
    for (int n = spr::STRAIGHT_SHOT; n <= spr::SPREAD_SHOT + 2; n++) EXPECT_GT(s[n].w * s[n].h, 0);
    EXPECT_GT(s[spr::FIRE_LAST].w, 0);
    EXPECT_GT(s[spr::MISSILE_DOWN_RIGHT].w, 0);
    // The opening's final picture leaves room below it for the clip edge.
    EXPECT_LE(100 + s[spr::HANGAR].h / 2, 200);
}

TEST(TestgameSprites, PicturesAreDistinct) {
    const auto& s = drawn_sprites();
    std::set<std::string> seen;
    for (int n = 0; n < gd::sprite_rec::count; n++) {
        int opaque = 0;
        for (uint8_t p : s[n].px) opaque += p != 0;
        EXPECT_GE(opaque, 8) << "sprite " << n << " shows something";
        EXPECT_TRUE(seen.insert(std::string(s[n].px.begin(), s[n].px.end())).second)
            << "sprite " << n << " repeats another";
    }
}

TEST(TestgameVakDat, PaletteFontsPathsAndGlyphSetsInTheirPlaces) {
    const GeneratedFolder& g = GeneratedFolder::get();
    ASSERT_EQ(g.status, 0);
    FileBytes vak = g.bytes("VAK.DAT");
    ASSERT_GT(vak.size(), size_t(gd::PALETTE_BYTES));
    for (int i = 0; i < gd::PALETTE_BYTES; i++) ASSERT_LE(vak[i], testgame::PALETTE_MAX_LEVEL) << "palette byte " << i;
    // The sky gradient of stage index 0 (0xBF at the top .. 0xB1) is 15 distinct colours.
    std::set<int> sky;
    for (int c = 0xB1; c <= 0xBF; c++) sky.insert(vak[3 * c] << 16 | vak[3 * c + 1] << 8 | vak[3 * c + 2]);
    EXPECT_EQ(sky.size(), 15u);
    // The text colours of the game stand out on black.
    for (int c : {1, 3, 0x1F, 0x2F, 0x4F, 0x8F}) EXPECT_GT(vak[3 * c] + vak[3 * c + 1] + vak[3 * c + 2], 60) << c;

    size_t at = gd::PALETTE_BYTES;
    const bool loops[gd::enemy_path::count] = {false, true, true, false};
    for (int k = 0; k < gd::enemy_path::count; k++) {
        int count = vak[at] & gd::enemy_path::POINTS;
        EXPECT_GT(count, 50) << "path " << k;
        EXPECT_EQ((vak[at] & gd::enemy_path::LOOP) != 0, loops[k]) << "path " << k;
        int16_t x0 = int16_t(le16(vak, at + 1)), x1 = int16_t(le16(vak, at + 3));
        EXPECT_LE(x1, 320) << "path " << k << " is on screen from its second point";
        if (loops[k]) {
            EXPECT_GT(x0, 330) << "a looping path comes back from off the screen";
        }
        at += 1 + 4 * size_t(count);
    }

    const uint8_t* f8 = &vak[at];
    const uint8_t* f16 = f8 + gd::FONT8X8_BYTES;
    std::set<std::string> g8, g16;
    for (int c = 0; c < gd::FONT_GLYPHS; c++) {
        g8.insert(std::string(f8 + 8 * c, f8 + 8 * c + 8));
        g16.insert(std::string(f16 + 16 * c, f16 + 16 * c + 16));
    }
    EXPECT_EQ(g8.size(), size_t(gd::FONT_GLYPHS));
    EXPECT_EQ(g16.size(), size_t(gd::FONT_GLYPHS));
    for (int r = 0; r < 8; r++) EXPECT_EQ(f8[r], 0) << "space is blank";

    // Jamo glyph k of set s: its band holds (0x80 | s, 0x80 | k).
    const uint8_t* jamo = f16 + gd::FONT8X16_BYTES;
    const struct {
        int sets, glyphs, band;
    } kinds[3] = {{gd::JAMO_INITIAL_SETS, gd::JAMO_INITIALS, testgame::JAMO_INITIAL_BAND},
                  {gd::JAMO_MEDIAL_SETS, gd::JAMO_MEDIALS, testgame::JAMO_MEDIAL_BAND},
                  {gd::JAMO_FINAL_SETS, gd::JAMO_FINALS, testgame::JAMO_FINAL_BAND}};
    for (const auto& kind : kinds) {
        for (int s = 0; s < kind.sets; s++)
            for (int k = 0; k < kind.glyphs; k++) {
                const uint8_t* glyph = jamo + gd::GLYPH16_BYTES * (s * kind.glyphs + k);
                EXPECT_EQ(glyph[2 * kind.band], 0x80 | s);
                EXPECT_EQ(glyph[2 * kind.band + 1], 0x80 | k);
            }
        jamo += 32 * kind.sets * kind.glyphs;
    }
    EXPECT_EQ(size_t(jamo - vak.data()), vak.size());
}
