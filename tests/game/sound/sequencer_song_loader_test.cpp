// The song loader on a generated game folder: the flagged songs land
// unscrambled in blocks of their own, the others are skipped, and a missing
// file or a failed allocation ends the program through the quit routine.
// A run without a music device takes the SC-55 file's songs, or none.
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "game/sound/song_files.h"
#include "runtime/dos/dos.h"
#include "runtime/dos/dos_alloc.h"
#include "sequencer_support.h"
#include "support/processes.h"
#include "tools/vak-testgame/testgame.h"

namespace {

// An offset in segment 030C; call and call_until_exit supply the segment themselves.
constexpr uint16_t LOADER = 0x16AA;
// The same seed goes to the generator tool and to compose_song, so the test can compose again the
// songs that the tool wrote into the folder.
constexpr uint32_t SEED = 3;

class SongLoader : public SequencerFixture {
protected:
    // The base SetUp comes first because it points the C library at dir and empties seq_log; the
    // tool then fills that folder. FailuresQuitAndNameTheFile calls this again to start each case
    // afresh.
    void SetUp() override {
        SequencerFixture::SetUp();
        const std::string tool = std::string(VAK_BUILD_DIR) + "/vak-testgame";
        ASSERT_EQ(command_status(tool + " " + dir.path() + " --seed " + std::to_string(SEED)), 0);
    }
    void flag(std::initializer_list<int> songs) {
        for (int n : songs) mem_write8(fs(), uint16_t(gd::fd::song_needed + n), 1);
    }
    int count(const std::string& name) const {
        return int(std::count(seq_log.calls.begin(), seq_log.calls.end(), name));
    }
    // A name that was never called gives calls.size(). An EXPECT_LT on two positions therefore
    // also passes when just the second name is missing, which is why the tests check that name's
    // count as well.
    size_t position(const std::string& name) const {
        return size_t(std::find(seq_log.calls.begin(), seq_log.calls.end(), name) - seq_log.calls.begin());
    }
};

TEST_F(SongLoader, FlaggedSongsAreTheGeneratorsSongsUnscrambled) {
    // No song at all, a spread that takes in the first and the last song, and a single one in the
    // middle.
    const std::vector<int> subsets[] = {{}, {0, 5, 11, 12, 19}, {3}};
    for (int device = 0; device <= 4; ++device) {
        const int file_device = device == 0 ? 4 : device;  // no device: the SC-55 file
        const std::vector<uint8_t> file = read_file_bytes(dir.file(song_files::SONG_FILE_NAMES[file_device - 1]));
        for (const std::vector<int>& songs : subsets) {
            SCOPED_TRACE("device " + std::to_string(device) + ", " + std::to_string(songs.size()) + " songs");
            seq_log.calls.clear();
            mem_write8(fs(), gd::fd::music_device, uint8_t(device));
            for (int n = 0; n < 20; ++n) {
                mem_write8(fs(), uint16_t(gd::fd::song_needed + n), 0);
                // A marker that no loaded song can leave behind, since loaded pointers must have
                // offset 0. A pointer that still holds it was not touched by the loader.
                mem_write32(fs(), uint16_t(gd::fd::song_data + 4 * n), 0xDEADBEEF);
            }
            for (int n : songs) mem_write8(fs(), uint16_t(gd::fd::song_needed + n), 1);
            call(LOADER);

            // The file begins with 20 little-endian sizes of two bytes each, so the first song
            // starts at byte 40. The size of song 12, for instance, lies in bytes 24 and 25.
            size_t offset = 40;
            for (int n = 0; n < 20; ++n) {
                const uint16_t size = uint16_t(file[2 * n] | file[2 * n + 1] << 8);
                const uint32_t ptr = mem_read32(fs(), uint16_t(gd::fd::song_data + 4 * n));
                if (std::find(songs.begin(), songs.end(), n) == songs.end()) {
                    EXPECT_EQ(ptr, 0xDEADBEEF) << "song " << n;
                } else {
                    // The block is read from offset 0 just below, so a pointer with another offset
                    // has to stop the test here.
                    ASSERT_EQ(ptr & 0xFFFF, 0u);
                    const std::vector<uint8_t> block = seq_guest_bytes(uint16_t(ptr >> 16), 0, size);
                    // The block is checked in two ways: against the song composed anew from the
                    // seed, and further down against the file's own bytes with the scramble byte
                    // XORed out. The second check also proves that the right place in the file was
                    // read.
                    const std::vector<uint8_t> want = testgame::write_smf(
                        testgame::compose_song(testgame::Device(file_device), n, SEED), testgame::Device(file_device));
                    EXPECT_EQ(block, want) << "song " << n;
                    std::vector<uint8_t> stored(file.begin() + long(offset), file.begin() + long(offset + size));
                    for (uint8_t& b : stored) b ^= song_files::SONG_SCRAMBLE_BYTE;
                    EXPECT_EQ(block, stored) << "song " << n;
                }
                // Skipped songs advance the offset too, because the file holds all 20 songs
                // whatever the flags say.
                offset += size;
            }
            // The song stops before the file opens; the file is closed at
            // the end; one block per flagged song.
            EXPECT_LT(position("f_030C_0475"), position("fopen"));
            EXPECT_EQ(count("fopen"), 1);
            EXPECT_EQ(seq_log.calls.back(), "fclose");
            EXPECT_EQ(count("_fmalloc"), int(songs.size()));
            // Each song that is not flagged costs one seek over its bytes: with five songs
            // flagged, 15 seeks.
            EXPECT_EQ(count("fseek"), 20 - int(songs.size()));
        }
    }
}

// The quit ends the program with status 0; the host hears first which
// file the program gave up on, and why.
TEST_F(SongLoader, FailuresQuitAndNameTheFile) {
    const std::vector<uint8_t> internal = read_file_bytes(dir.file("INTERNAL.DAT"));
    const unsigned song12 = unsigned(internal[24] | internal[25] << 8);
    struct Case {
        const char* what;
        uint8_t device;
        const char* remove;
        // Counts _fmalloc calls from 0, and -1 lets them all succeed. With songs 4 and 12 flagged,
        // 1 lets song 4 have its block and refuses the one for song 12, the song named in the
        // expected line.
        int fmalloc_fail_at;
        std::string line;
    } cases[] = {
        {"song file missing", 2, "ADLIB.DAT", -1, "adlib.dat: No such file or directory"},
        {"second block not available", 1, nullptr, 1,
         "INTERNAL.DAT: song 12 (" + std::to_string(song12) + " bytes) does not fit in memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework has already run SetUp once; running it again for each case brings back the
        // file that the case before removed and clears the call log.
        SetUp();
        if (c.remove) std::filesystem::remove(dir.file(c.remove));
        mem_write8(fs(), gd::fd::music_device, c.device);
        flag({4, 12});
        seq_log.fmalloc_fail_at = c.fmalloc_fail_at;
        testing::internal::CaptureStderr();
        // 0 is the quit status. Had the loader returned normally, the result would be -1.
        EXPECT_EQ(call_until_exit(LOADER), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "game file " + dir.path() + "/" + c.line + "\n");
        EXPECT_TRUE(dos_file_failure());
        EXPECT_EQ(count("f_04A4_0C33"), 1);
        EXPECT_LT(position("f_030C_0475"), position("f_04A4_0C33"));
        // Nothing of the song file is read after the failure.
        EXPECT_EQ(count("fread"), c.fmalloc_fail_at < 0 ? 0 : 2);
    }
}

TEST_F(SongLoader, WithoutADeviceAndItsFileNothingIsLoadedAndTheRunGoesOn) {
    std::filesystem::remove(dir.file("SC55.DAT"));
    mem_write8(fs(), gd::fd::music_device, 0);
    flag({4, 12});
    // Here -1 is the wanted result: the loader came back to its caller and did not quit.
    EXPECT_EQ(call_until_exit(LOADER), -1);
    EXPECT_EQ(count("f_04A4_0C33"), 0);
    EXPECT_EQ(count("fopen"), 1);
    EXPECT_EQ(count("fread") + count("_fmalloc"), 0);
    EXPECT_LT(position("f_030C_0475"), position("fopen"));
    for (int n = 0; n < 20; ++n) EXPECT_EQ(mem_read32(fs(), uint16_t(gd::fd::song_data + 4 * n)), 0u) << n;
}

}  // namespace
