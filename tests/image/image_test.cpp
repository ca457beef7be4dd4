// The built-in image: the initial values of the shared game data, read
// back from the image and from guest memory after loading it, and the
// soundness of the tables it is assembled from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image/builtin_image.h"
#include "image/game_data.h"
#include "runtime/dos/loader.h"
#include "support/machine.h"

namespace {

// Absolute segments, with the load segment 0x0800 already included. DGROUP therefore starts at
// (0x22DF - 0x0800) * 16 = 0x1ADF0 within the image.
constexpr uint16_t FAR_DATA = 0x1E82, DGROUP = 0x22DF, BLITTER = 0x18A7;

// Reads guest memory, or the image at the same place (the image lies at
// load segment 0x0800).
struct Reader {
    bool from_image;
    // An image read needs a segment of at least 0x0800, because the subtraction is unsigned and a
    // lower one would give a huge index.
    uint8_t u8(uint16_t seg, uint16_t off) const {
        return from_image ? builtin_image()[(uint32_t(seg) - 0x0800) * 16 + off] : mem_read8(seg, off);
    }
    // Words are stored low byte first: the bytes 0x00, 0xA4 read as 0xA400. The second offset
    // wraps within the segment.
    uint16_t u16(uint16_t seg, uint16_t off) const { return uint16_t(u8(seg, off) | u8(seg, uint16_t(off + 1)) << 8); }
    // The high word is widened before the shift, so a value with its top bit set is not shifted
    // into the sign of an int.
    uint32_t u32(uint16_t seg, uint16_t off) const {
        return u16(seg, off) | uint32_t(u16(seg, uint16_t(off + 2))) << 16;
    }
};

// The bool parameter picks the source the Reader uses, so one set of expectations checks both the
// assembled image and what the loader leaves in memory.
class BuiltInImage : public MachineTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // The segment must stay 0x0800, since the segment constants and the Reader's image
        // arithmetic both assume it. Loading happens for both parameters, although only guest
        // reads depend on it.
        ASSERT_EQ(exe_load(nullptr, 0x0800, nullptr, nullptr), 0);
    }
    Reader read{GetParam()};
};

struct EnemyTypeRow {
    uint16_t sprite, hit_points;
    uint8_t fire_code, frames;
};

// Expected rows in table order, the index being the enemy type: row 12 is sprite 43 with 3 hit
// points. A missing row would be zero-filled by the language, not rejected, and would then be
// compared as zeros.
const EnemyTypeRow enemy_type_rows[gd::enemy_type::count] = {
    {52, 1, 0, 4},    {75, 2, 1, 2},   {79, 3, 4, 1},   {80, 5, 0, 2},   {82, 1, 4, 1},   {83, 1, 1, 1},
    {84, 1, 0, 1},    {85, 1, 0, 1},   {86, 2, 1, 1},   {39, 2, 6, 2},   {41, 1, 0, 1},   {42, 2, 1, 1},
    {43, 3, 4, 1},    {44, 5, 5, 1},   {45, 3, 4, 1},   {46, 1, 0, 2},   {48, 1, 0, 1},   {49, 1, 0, 1},
    {50, 2, 1, 2},    {56, 2, 1, 2},   {58, 1, 0, 1},   {59, 2, 1, 2},   {61, 3, 4, 2},   {63, 5, 0, 1},
    {64, 1, 4, 1},    {65, 1, 1, 4},   {69, 1, 2, 4},   {73, 50, 1, 1},  {74, 50, 1, 1},  {7, 200, 3, 2},
    {9, 200, 3, 1},   {10, 200, 3, 1}, {11, 300, 7, 1}, {12, 120, 9, 4}, {109, 3, 10, 2}, {197, 60, 10, 1},
    {106, 20, 14, 1}, {77, 44, 7, 1},
};

// The module segment word ranges of DGROUP, first and last word offsets.
const std::pair<uint16_t, uint16_t> segment_word_ranges[] = {
    {0x153E, 0x1542}, {0x15DA, 0x1720}, {0x1722, 0x1762}, {0x1790, 0x1792}, {0x17C2, 0x17D4}, {0x17E4, 0x17F0},
    {0x1818, 0x1862}, {0x1864, 0x189C}, {0x189E, 0x18C4}, {0x18C6, 0x18DE}, {0x18E4, 0x18FA}, {0x18FC, 0x1924},
    {0x1926, 0x1932}, {0x1934, 0x1950}, {0x1A90, 0x1AB2}, {0x1F6E, 0x1F8C}, {0x1F8E, 0x1F90}, {0x1FA0, 0x1FA0},
    {0x1FA2, 0x1FA2}, {0x1FA4, 0x1FA4}, {0x1FB2, 0x1FB2}, {0x1FD0, 0x1FD6}, {0x201A, 0x201A}, {0x204A, 0x204A},
    {0x205C, 0x205E}, {0x207E, 0x208E}, {0x2090, 0x2090},
};

}  // namespace

TEST_P(BuiltInImage, EnemyTypes) {
    for (int row = 0; row < 38; ++row) {
        SCOPED_TRACE(row);
        // Rows lie back to back, so row 2 starts two row sizes after the table's base; the field
        // offsets are added to that start.
        uint16_t at = uint16_t(gd::dg::enemy_types + gd::enemy_type::size * row);
        const EnemyTypeRow& want = enemy_type_rows[row];
        EXPECT_EQ(read.u16(DGROUP, uint16_t(at + gd::enemy_type::sprite)), want.sprite);
        EXPECT_EQ(read.u16(DGROUP, uint16_t(at + gd::enemy_type::hit_points)), want.hit_points);
        EXPECT_EQ(read.u8(DGROUP, uint16_t(at + gd::enemy_type::fire_code)), want.fire_code);
        EXPECT_EQ(read.u8(DGROUP, uint16_t(at + gd::enemy_type::frames)), want.frames);
    }
}

TEST_P(BuiltInImage, DgroupVariables) {
    EXPECT_EQ(int16_t(read.u16(DGROUP, gd::dg::frame_ticks)), 4);
    EXPECT_EQ(read.u8(DGROUP, gd::dg::screen_state), 2);
    EXPECT_EQ(read.u8(DGROUP, gd::dg::level_option), 5);
    EXPECT_EQ(read.u8(DGROUP, gd::dg::shield_option), 6);
    EXPECT_EQ(read.u8(DGROUP, gd::dg::song_number), 5);
    EXPECT_EQ(read.u8(DGROUP, gd::dg::speaker_effect_active), 0);
    const uint8_t voices[12] = {8, 9, 11, 12, 13, 14, 10, 18, 16, 18, 15, 17};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(read.u8(DGROUP, uint16_t(gd::dg::weapon_voice + i)), voices[i]) << i;
    EXPECT_EQ(read.u8(DGROUP, gd::dg::pad_enabled), 0);
    EXPECT_EQ(read.u8(DGROUP, gd::dg::voice_disabled), 1);
    EXPECT_EQ(read.u16(DGROUP, gd::dg::ctv_status), 0);
    EXPECT_EQ(read.u16(DGROUP, gd::dg::sb_irq), 0);
    EXPECT_EQ(read.u32(DGROUP, gd::dg::rand_seed), 1u);

    // The default high-score names: three letters, the fourth eleven.
    const size_t lengths[5] = {3, 3, 3, 11, 3};
    // Each name is read up to its zero byte. The cap of 20 characters stops a name with no
    // terminator, and since 20 matches none of the expected lengths, that case fails instead of
    // running on through the segment.
    for (int i = 0; i < 5; ++i) {
        std::string name;
        for (uint16_t off = gd::dg::hiscore_default_names[i]; read.u8(DGROUP, off) && name.size() < 20; ++off)
            name += char(read.u8(DGROUP, off));
        EXPECT_EQ(name.size(), lengths[i]) << i;
    }
}

// Whether a datum of a table other than an underlay covers a byte.
bool covered_by_data(uint32_t image_offset) {
    // Ranges are half open: a datum at offset 10 with three bytes covers 10 to 12, not 13.
    // Underlays are passed over because other data may lie on top of them, so they do not show
    // that a text occupies the byte.
    for (const ImageTable& t : builtin_image_tables())
        if (!t.underlay)
            for (const ImageDatum& d : *t.data)
                if (image_offset >= d.offset && image_offset < d.offset + d.bytes.size()) return true;
    return false;
}

TEST_P(BuiltInImage, ModuleSegmentWords) {
    // Every word of a module's ranges holds one of the three segments,
    // except where one of the module's texts lies.
    int segment_words = 0;
    // Both ends are inclusive and the step is one word, so 0x153E to 0x1542 is three words and a
    // range with equal ends is one.
    for (auto [first, last] : segment_word_ranges)
        for (uint16_t off = first; off <= last; off = uint16_t(off + 2)) {
            const uint32_t image_offset = gd::DGROUP_IMAGE + off;
            // A word spans two bytes, and a datum over either one changes its value, so both are
            // tested before the word is held to be a segment.
            if (covered_by_data(image_offset) || covered_by_data(image_offset + 1)) continue;
            uint16_t w = read.u16(DGROUP, off);
            EXPECT_TRUE(w == FAR_DATA || w == DGROUP || w == BLITTER) << std::hex << off << ": " << w;
            ++segment_words;
        }
    // Guards against an empty pass: if data covered every word, the loop would skip them all and
    // check nothing.
    EXPECT_GT(segment_words, 0);
}

TEST_P(BuiltInImage, BlitterWords) {
    EXPECT_EQ(read.u16(BLITTER, gd::bl::draw_page_seg), 0xA400);
    EXPECT_EQ(int16_t(read.u16(BLITTER, gd::bl::clip_x0)), 0);
    EXPECT_EQ(int16_t(read.u16(BLITTER, gd::bl::clip_x1)), 320);
    EXPECT_EQ(int16_t(read.u16(BLITTER, gd::bl::clip_y0)), 0);
    EXPECT_EQ(int16_t(read.u16(BLITTER, gd::bl::clip_y1)), 200);
    EXPECT_EQ(read.u8(BLITTER, gd::bl::sprite_flash), 0);
    // Both bounds are included, which makes 24 bytes.
    for (uint16_t off = 0x0015; off <= 0x002C; ++off) EXPECT_EQ(read.u8(BLITTER, off), 0) << off;
}

TEST_P(BuiltInImage, ZeroAreas) {
    // far_data_seg is all zero, and so is the end of DGROUP from 0x2174.
    for (uint32_t off = 0; off < gd::FAR_DATA_SIZE; ++off)
        ASSERT_EQ(read.u8(FAR_DATA, uint16_t(off)), 0) << std::hex << off;
    // The assertion ends the test at the first nonzero byte, so one misplaced block does not
    // produce a failure for each of its bytes. The upper bound 0x2180 is excluded.
    for (uint32_t off = gd::DGROUP_INIT_END; off < 0x2180; ++off)
        ASSERT_EQ(read.u8(DGROUP, uint16_t(off)), 0) << std::hex << off;
}

INSTANTIATE_TEST_SUITE_P(ImageAndGuestMemory, BuiltInImage, ::testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Image" : "GuestMemory"; });

// Bounds are checked for every datum, underlays included, but only the others are collected as
// spans, as underlays are allowed to share bytes with them.
TEST(BuiltInImageTables, EveryDatumLiesInsideTheImageAndNoneOverlap) {
    struct Span {
        uint32_t begin, end;
        std::string name;
    };
    std::vector<Span> spans;
    for (const ImageTable& t : builtin_image_tables())
        for (const ImageDatum& d : *t.data) {
            SCOPED_TRACE(std::string(t.module) + ": " + d.name);
            EXPECT_FALSE(d.bytes.empty());
            // The sum is made in 64 bits; in 32 bits an offset near the top would wrap to a small
            // number and seem to fit.
            EXPECT_LE(uint64_t(d.offset) + d.bytes.size(), BUILTIN_IMAGE_BYTES);
            if (!t.underlay)
                spans.push_back({d.offset, uint32_t(d.offset + d.bytes.size()), std::string(t.module) + ": " + d.name});
        }
    // Once sorted by start, any overlap shows up between some pair of neighbours, so one pass is
    // enough. Spans that only touch are accepted: one ending at 4 and one beginning at 4 share no
    // byte.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    for (size_t i = 1; i < spans.size(); ++i)
        EXPECT_LE(spans[i - 1].end, spans[i].begin) << spans[i - 1].name << " overlaps " << spans[i].name;
    // Nothing lies in the zero-initialised far data segment.
    for (const Span& s : spans)
        EXPECT_TRUE(s.end <= gd::FAR_DATA_IMAGE || s.begin >= gd::FAR_DATA_IMAGE + gd::FAR_DATA_SIZE) << s.name;
}

// Tries both sides of the image's end: a datum that fills the last two bytes exactly, one that
// starts inside but runs a byte over, one that starts at the end, and one whose end would wrap to
// 1 in 32-bit arithmetic.
TEST(BuiltInImageTables, AssemblyReportsEveryDatumThatRunsPastTheEnd) {
    const std::vector<ImageDatum> data = {
        image::bytes(BUILTIN_IMAGE_BYTES - 2, "last two bytes", {0xAA, 0xBB}),
        image::bytes(BUILTIN_IMAGE_BYTES - 1, "one byte too long", {1, 2}),
        image::u8(BUILTIN_IMAGE_BYTES, "just past the end", 3),
        image::u16(0xFFFFFFFF, "offset that wraps", 0x0404),
        image::u8(0x100, "inside", 5),
    };
    const std::vector<ImageTable> tables = {{"test", &data}};
    // Filled with 0xEE, a value none of the test data contains, so a write past the end shows up
    // in the guard bytes.
    std::vector<uint8_t> buf(BUILTIN_IMAGE_BYTES + 16, 0xEE);  // guard bytes after the image
    // The result points at the misfitting data themselves, so the tables must outlive it. The
    // names are compared in table order.
    const std::vector<const ImageDatum*> misfits = assemble_image(tables, buf.data());
    std::vector<std::string> names;
    for (const ImageDatum* d : misfits) names.push_back(d->name);
    EXPECT_EQ(names, (std::vector<std::string>{"one byte too long", "just past the end", "offset that wraps"}));
    EXPECT_EQ(buf[0x100], 5);
    EXPECT_EQ(buf[BUILTIN_IMAGE_BYTES - 2], 0xAA);
    // Still 0xBB from the first datum: the one that is a byte too long starts here with 1, so this
    // shows that a misfit is left out whole, not cut to fit.
    EXPECT_EQ(buf[BUILTIN_IMAGE_BYTES - 1], 0xBB);
    for (size_t i = BUILTIN_IMAGE_BYTES; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << i;

    // The program's own tables have none, and give the image in use.
    std::vector<uint8_t> own(BUILTIN_IMAGE_BYTES);
    EXPECT_TRUE(assemble_image(builtin_image_tables(), own.data()).empty());
    EXPECT_EQ(std::memcmp(own.data(), builtin_image(), BUILTIN_IMAGE_BYTES), 0);
}
