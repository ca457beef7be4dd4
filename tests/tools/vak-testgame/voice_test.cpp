// voice.dat read back by sox: every clip, cut out of the file by the clip
// size table, is a VOC file of 8,000 Hz with the samples we meant.
#include "folder.h"
#include "image/voice_files.h"
#include "support/processes.h"
#include "tools/vak-testgame/testgame.h"

// Walks VOICE.DAT from front to back, with a running offset that grows by each clip's table size,
// so a wrong size also shifts the clips after it. Each clip is checked in its VOC structure, then
// written to a temporary file and decoded by sox, whose output must equal the stored sample bytes.
// The second test needs no file: it builds the clips in memory and compares their sound.
TEST(TestgameVoice, EveryClipIsAVocFileThatSoxReads) {
    const GeneratedFolder& g = GeneratedFolder::get();
    ASSERT_EQ(g.status, 0);
    FileBytes voice = g.bytes("VOICE.DAT");
    ASSERT_EQ(voice.size(), voice_files::FILE_BYTES);
    TempDir t;
    size_t offset = 0;
    for (int clip = 0; clip < voice_files::CLIP_COUNT; clip++) {
        SCOPED_TRACE("clip " + std::to_string(clip));
        size_t size = voice_files::CLIP_SIZES[clip];
        ASSERT_LE(offset + size, voice.size());
        const uint8_t* c = &voice[offset];
        // The sizes of clips 0 to 7 must add up to the place where the effects begin.
        if (clip == 8) {
            EXPECT_EQ(offset, voice_files::EFFECTS_OFFSET);
        }
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(c), 19), "Creative Voice File");
        uint16_t first_block =
            uint16_t(c[voice_files::VOC_DATA_OFFSET_FIELD] | c[voice_files::VOC_DATA_OFFSET_FIELD + 1] << 8);
        ASSERT_LT(first_block, size);
        EXPECT_EQ(c[first_block], 1) << "the first data block is a sound block";
        EXPECT_EQ(c[size - 1], 0) << "the clip ends with the terminator block";

        std::string path = t.file("clip" + std::to_string(clip) + ".voc");
        write_file(path, c, size);
        EXPECT_EQ(run_command("sox --i -r " + path), "8000\n");
        std::string raw = run_command("sox -t voc " + path + " -t raw -e unsigned -b 8 - 2>/dev/null");
        testgame::VocLayout l = testgame::voc_layout(clip);
        // An assertion, because the comparisons below read this many bytes from the decoded
        // output.
        ASSERT_EQ(raw.size(), size_t(l.first + l.second));
        // The decoded samples are the ones stored in the blocks.
        EXPECT_EQ(0, memcmp(raw.data(), c + first_block + 6, size_t(l.first)));
        if (l.second) {
            // The second part follows the first after a 4-byte block header: one type byte and
            // three length bytes.
            EXPECT_EQ(0, memcmp(raw.data() + l.first, c + first_block + 6 + l.first + 4, size_t(l.second)));
        }
        offset += size;
    }
    EXPECT_EQ(offset, voice.size());
}

TEST(TestgameVoice, ClipsDifferAndAreNotSilent) {
    std::vector<testgame::Bytes> clips;
    for (int clip = 0; clip < voice_files::CLIP_COUNT; clip++) {
        testgame::Bytes c = testgame::make_voc_clip(clip);
        int loud = 0;
        // Unsigned 8-bit silence is 0x80, so only samples more than 32 away from it count as loud.
        for (size_t i = 32; i < c.size(); i++) loud += (c[i] < 0x60 || c[i] > 0xA0);
        EXPECT_GT(loud, int(c.size()) / 10) << "clip " << clip;
        for (const auto& other : clips) EXPECT_NE(0, memcmp(other.data() + 32, c.data() + 32, 1000)) << "clip " << clip;
        clips.push_back(c);
    }
}
