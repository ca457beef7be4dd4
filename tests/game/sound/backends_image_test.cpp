// The back-ends' initial data in the built-in image.
#include <gtest/gtest.h>

#include "image/builtin_image.h"
#include "image/game_data.h"

namespace {

// Compares the tables word by word, low byte first, at their offsets within DGROUP. The length
// tables run over event kinds 0x8 to 0xE, where program and channel pressure, fifth and sixth,
// have one data byte.
TEST(BackendsImage, TablesAsTheHandlersReadThem) {
    struct Table {
        uint16_t off;
        std::vector<uint16_t> words;
    } const tables[] = {
        {gd::dg::pressure_volume, {1}},
        {gd::dg::note_freq_hz, {262, 277, 294, 311, 330, 349, 370, 392, 415, 440, 466, 494}},
        {gd::dg::adlib_data_length, {2, 2, 2, 2, 1, 1, 2}},
        {gd::dg::speaker_data_length, {2, 2, 2, 2, 1, 1, 2}},
    };
    const uint8_t* dg = builtin_image() + gd::DGROUP_IMAGE;
    for (const Table& t : tables)
        for (size_t i = 0; i < t.words.size(); ++i)
            EXPECT_EQ(dg[t.off + 2 * i] | dg[t.off + 2 * i + 1] << 8, t.words[i]) << std::hex << t.off << "+" << i;
}

}  // namespace
