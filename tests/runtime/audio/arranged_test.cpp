// Arranged music: tracks found by folder, name and number, Ogg files made
// by oggenc and WAV files made by sox, converted, looped and mixed in
// place of the FM output.
#include "runtime/audio/arranged.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "image/arranged_tracks.h"
#include "runtime/audio/opl.h"
#include "support/machine.h"
#include "support/measure.h"
#include "support/waits.h"

namespace {

namespace fs = std::filesystem;

// Runs the test inside a temporary folder, which is also the "current
// folder" of the relative search folders: the game's own folder first, then
// two below the current one.
class ArrangedTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_EQ(audio_init(44100, false), 0);
        old_cwd = fs::current_path();
        fs::current_path(dir.path());
        game_music = dir.file("game/enhanced_music");
        fs::create_directories(game_music);
        const char* folders[] = {game_music.c_str(), "enhanced_music", "vak-tolbrin/enhanced_music"};
        arranged_set_folders(folders, 3);
        arranged_enable(1);
        // The game's names, as the program hands them over.
        arranged_set_track_names(arranged_tracks::NAMES);
    }
    void TearDown() override {
        arranged_reset();
        fs::current_path(old_cwd);
    }
    static void touch(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        std::fclose(std::fopen(path.c_str(), "wb"));
    }
    static void fifo(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
    }
    // A sine tone written by sox, as WAV or (through oggenc) as Ogg.
    static void tone(const std::string& path, int rate, int channels, double seconds, double hz) {
        fs::create_directories(fs::path(path).parent_path());
        std::string wav = path.substr(0, path.size() - 4) + ".src.wav";
        ASSERT_TRUE(run_tool("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 " + wav +
                             " synth " + std::to_string(seconds) + " sine " + std::to_string(hz) + " vol 0.5"));
        if (path.ends_with(".ogg") || path.ends_with(".OGG")) {
            ASSERT_TRUE(run_tool("oggenc -Q -q 6 -o " + path + " " + wav));
            fs::remove(wav);
        } else {
            fs::rename(wav, path);
        }
    }
    // An FM tone of 880 Hz, heard whenever no track plays.
    static void fm_tone() { play_fm_note(0, 880.0); }
    TempDir dir;
    fs::path old_cwd;
    std::string game_music;
};

TEST_F(ArrangedTest, FindsTracksByFolderThenNameThenNumber) {
    struct Case {
        const char* name;
        int song;
        std::vector<std::string> files;  // relative to the test folder
        std::string want;                // "" for none
        std::vector<std::string> fifos = {};
    } cases[] = {
        {"game folder first",
         5,
         {"game/enhanced_music/stage1.ogg", "enhanced_music/track_05.ogg"},
         "game/enhanced_music/stage1.ogg"},
        {"a folder's numbers before the next folder's names",
         5,
         {"game/enhanced_music/track_05.wav", "enhanced_music/stage1.ogg"},
         "game/enhanced_music/track_05.wav"},
        {"current folder", 5, {"enhanced_music/track_05.ogg"}, "enhanced_music/track_05.ogg"},
        {"third folder", 5, {"vak-tolbrin/enhanced_music/05.wav"}, "vak-tolbrin/enhanced_music/05.wav"},
        {"ogg before wav",
         4,
         {"game/enhanced_music/title.wav", "game/enhanced_music/title.ogg"},
         "game/enhanced_music/title.ogg"},
        {"name before number",
         2,
         {"game/enhanced_music/track_02.ogg", "game/enhanced_music/stage_clear.wav"},
         "game/enhanced_music/stage_clear.wav"},
        {"numbered ogg before numbered wav",
         11,
         {"game/enhanced_music/track_11.wav", "game/enhanced_music/11.ogg"},
         "game/enhanced_music/11.ogg"},
        {"numbered order",
         7,
         {"game/enhanced_music/7.ogg", "game/enhanced_music/track7.ogg"},
         "game/enhanced_music/track7.ogg"},
        {"song 11 has no name", 11, {"game/enhanced_music/track_11.wav"}, "game/enhanced_music/track_11.wav"},
        {"nothing for song 11", 11, {"game/enhanced_music/title.ogg"}, ""},
        {"names shared by songs", 19, {"game/enhanced_music/intro.ogg"}, "game/enhanced_music/intro.ogg"},
        // Each name serves the song of the game that it names.
        {"boss", 1, {"game/enhanced_music/boss.ogg", "game/enhanced_music/title.ogg"}, "game/enhanced_music/boss.ogg"},
        {"game over",
         3,
         {"game/enhanced_music/boss.ogg", "game/enhanced_music/gameover.ogg"},
         "game/enhanced_music/gameover.ogg"},
        {"last stage",
         10,
         {"game/enhanced_music/stage6.ogg", "game/enhanced_music/ending.ogg"},
         "game/enhanced_music/stage6.ogg"},
        {"staff roll",
         18,
         {"game/enhanced_music/intro.ogg", "game/enhanced_music/ending.ogg"},
         "game/enhanced_music/ending.ogg"},
        {"opening story",
         13,
         {"game/enhanced_music/title.ogg", "game/enhanced_music/intro.ogg"},
         "game/enhanced_music/intro.ogg"},
        {"the warning has no name", 0, {"game/enhanced_music/boss.ogg", "game/enhanced_music/intro.ogg"}, ""},
        {"song outside the table", 40, {"game/enhanced_music/track_40.ogg"}, "game/enhanced_music/track_40.ogg"},
        {"case of the file", 5, {"game/enhanced_music/Stage1.OGG"}, "game/enhanced_music/Stage1.OGG"},
        {"case of the folder", 1, {"Enhanced_Music/BOSS.wav"}, "Enhanced_Music/BOSS.wav"},
        {"other extensions ignored", 1, {"game/enhanced_music/boss.mp3"}, ""},
        // A FIFO would wait for a writer: it is passed over, never opened.
        {"a FIFO is no track",
         4,
         {"game/enhanced_music/title.wav"},
         "game/enhanced_music/title.wav",
         {"game/enhanced_music/title.ogg"}},
        {"FIFOs only",
         4,
         {},
         "",
         {"game/enhanced_music/title.ogg", "game/enhanced_music/Title.Wav", "enhanced_music/04.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* d : {"game", "enhanced_music", "Enhanced_Music", "vak-tolbrin"}) fs::remove_all(d);
        fs::create_directories(game_music);
        for (const std::string& f : c.files) touch(f);
        for (const std::string& f : c.fifos) fifo(f);
        char path[1024] = "";
        int found = 0;
        {
            const FifoDeadline deadline(c.fifos, "the search to pass the FIFOs by");
            found = arranged_find_track(c.song, path, sizeof path);
        }
        EXPECT_EQ(found, c.want.empty() ? 0 : 1);
        if (found) {
            std::string want = c.want.starts_with("game/") ? dir.file(c.want) : c.want;
            EXPECT_EQ(std::string(path), want);
        }
    }
}

// Only the folders given are searched, in the order given; a new list
// replaces the old one, and a reset leaves none, whatever folders lie
// below the current one.
TEST_F(ArrangedTest, SearchesOnlyTheFoldersGiven) {
    touch("enhanced_music/title.ogg");
    touch("other/title.wav");
    char path[1024] = "";
    const char* folders[] = {"other", "enhanced_music"};
    arranged_set_folders(folders, 2);
    ASSERT_EQ(arranged_find_track(4, path, sizeof path), 1);
    EXPECT_STREQ(path, "other/title.wav");
    arranged_set_folders(folders + 1, 1);
    ASSERT_EQ(arranged_find_track(4, path, sizeof path), 1);
    EXPECT_STREQ(path, "enhanced_music/title.ogg");

    arranged_reset();
    arranged_enable(1);
    EXPECT_EQ(arranged_find_track(4, path, sizeof path), 0);
    EXPECT_EQ(arranged_open("title"), 0);
    EXPECT_EQ(arranged_dir_has_tracks(nullptr), 0);
}

// The names come from the table handed over, and only from it: songs past
// its end, and every song before any table is given, have their numbered
// names alone. A folder holds tracks when it holds one of any song of the
// table, by name or by number.
TEST_F(ArrangedTest, NamesAreTheOnesHandedOver) {
    static const char* const by_song[] = {nullptr, "alpha"};
    for (const char* f : {"boss.ogg", "alpha.wav", "stage_clear.ogg", "track_02.wav", "title.ogg"})
        touch(game_music + "/" + f);
    struct Case {
        const char* name;
        std::span<const char* const> by_song;
        const char* song1;                                // what song 1 finds
        std::vector<std::pair<const char*, int>> probes;  // a folder holding only this file: found?
    } cases[] = {
        {"handed table",
         by_song,
         "alpha.wav",
         {{"alpha.wav", 1}, {"TRACK_01.OGG", 1}, {"0.wav", 1}, {"title.ogg", 0}, {"track_02.wav", 0}}},
        {"no table", {}, nullptr, {{"alpha.wav", 0}, {"track_01.ogg", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arranged_set_track_names(c.by_song);
        char path[1024] = "";
        EXPECT_EQ(arranged_find_track(1, path, sizeof path), c.song1 ? 1 : 0);
        if (c.song1) {
            EXPECT_EQ(std::string(path), game_music + "/" + c.song1);
        }
        ASSERT_EQ(arranged_find_track(2, path, sizeof path), 1);
        EXPECT_EQ(std::string(path), game_music + "/track_02.wav");
        for (const auto& [file, found] : c.probes) {
            const std::string probe = dir.file("probe");
            fs::remove_all(probe);
            fs::create_directories(probe);
            touch(probe + "/" + file);
            EXPECT_EQ(arranged_dir_has_tracks(probe.c_str()), found) << file;
        }
    }
}

TEST_F(ArrangedTest, OggTrackReplacesFmLoopsAndStops) {
    tone(game_music + "/stage1.ogg", 44100, 2, 0.5, 440);  // a whole number of periods
    // The track keeps its pitch at every output rate.
    for (int rate : {44100, 48000, 22050}) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(audio_init(rate, false), 0);
        fm_tone();
        Frames fm = mix_frames(rate / 2);
        EXPECT_NEAR(pitch_hz(channel(fm, 0, rate / 10), rate), 880, 2.0);

        ASSERT_EQ(arranged_play_song(5), 1);
        EXPECT_TRUE(arranged_active());
        Frames f = mix_frames(rate * 2);  // four times round the loop
        for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(pitch_hz(channel(f, ch), rate), 440, 1.0);
        // No gap at the loop: the level of every 10 ms stays that of the tone.
        for (int w = 0; w < 200; ++w)
            ASSERT_NEAR(rms(channel(f, 0, size_t(w) * rate / 100, size_t(w + 1) * rate / 100)), 0.5 * 32767 / M_SQRT2,
                        600)
                << "window " << w;

        arranged_stop();
        EXPECT_FALSE(arranged_active());
        Frames after = mix_frames(rate / 2);
        EXPECT_NEAR(pitch_hz(channel(after, 0, rate / 10), rate), 880, 2.0);
    }
}

TEST_F(ArrangedTest, WavTrackConvertedToOutputRateAndLooped) {
    // 22,050 Hz mono: converted to stereo at the output rate when opened.
    tone(game_music + "/track_11.wav", 22050, 1, 0.2, 440);
    for (int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(audio_init(rate, false), 0);
        ASSERT_EQ(arranged_play_song(11), 1);
        Frames f = mix_frames(rate);  // five loops
        auto left = channel(f, 0);
        EXPECT_EQ(channel(f, 1), left);
        EXPECT_NEAR(pitch_hz(left, rate), 440, 1.0);
        double peak = 0, jump = 0;
        for (size_t i = 1; i < left.size(); ++i) {
            peak = std::max(peak, std::abs(left[i]));
            jump = std::max(jump, std::abs(left[i] - left[i - 1]));
        }
        EXPECT_NEAR(peak, 0.5 * 32767, 0.05 * 32767);
        // A sine's steepest step is 2 pi f / rate of its peak; a seam at the
        // loop would be far larger.
        EXPECT_LT(jump, 1.2 * 2 * M_PI * 440 / rate * peak);
    }
}

// Raw 32-bit float samples, as sox writes them with "-t f32".
std::vector<float> read_f32(const std::string& path) {
    const std::vector<uint8_t> bytes = read_bytes(path);
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

// A bright track (white noise on both channels) at 22,050, 32,000, 48,000
// and 96,000 Hz, as WAV and as Ogg, played three times round its loop at
// 44,100 Hz, against sox's resampling of the same samples repeated three
// times: the level is the output's projection onto sox's and the residual
// what is left of the difference, relative to sox's power. The track is a
// second and 7 frames long, so that a loop is no whole number of output
// frames; a frame lost or doubled at the seam, a gap, or a loop cut to
// whole output frames would put the rest out of step with sox.
TEST_F(ArrangedTest, TracksAtOtherRatesMatchSoxAcrossTheirLoops) {
    const int out_rate = 44100, loops = 3;
    for (int rate : {22050, 32000, 48000, 96000})
        for (const char* kind : {"wav", "ogg"}) {
            SCOPED_TRACE(std::string(kind) + " at " + std::to_string(rate));
            const std::string base = dir.file("bright_" + std::to_string(rate)), src = base + ".src.wav";
            const std::string track = base + "." + kind, ref = base + ".f32";
            const int length = rate + 7;
            ASSERT_TRUE(run_tool("sox -R -r " + std::to_string(rate) + " -n -c 2 -b 16 " + src + " synth " +
                                 std::to_string(length) + "s whitenoise vol 0.5"));
            if (std::string(kind) == "ogg")
                ASSERT_TRUE(run_tool("oggenc -Q -q 8 -o " + track + " " + src));
            else
                fs::copy_file(src, track);
            // sox decodes the Ogg itself (libvorbis) and resamples at its
            // default quality.
            ASSERT_TRUE(run_tool("sox -R " + track + " -t f32 " + ref + " repeat " + std::to_string(loops - 1) +
                                 " rate " + std::to_string(out_rate)));
            const std::vector<float> want = read_f32(ref);
            const size_t frames = size_t(loops) * size_t(length) * size_t(out_rate) / size_t(rate);
            ASSERT_GE(want.size(), 2 * frames);

            ASSERT_EQ(arranged_open(track.c_str()), 1);
            const Frames got = mix_frames(int(frames));
            // The end of sox's output fades against the silence after its
            // input; the track goes on.
            const size_t compared = frames - size_t(out_rate) / 50;
            double dot = 0, power = 0, error = 0;
            for (size_t i = 0; i < 2 * compared; ++i) {
                const double g = got[i], w = double(want[i]) * 32768.0;
                dot += g * w, power += w * w, error += (g - w) * (g - w);
            }
            const double level = dot / power, residual_db = 10 * std::log10(error / power);
            std::printf("  %s track at %5d Hz: level %.4f, residual %.1f dB against sox\n", kind, rate, level,
                        residual_db);
            EXPECT_NEAR(level, 1.0, 0.001);
            EXPECT_LT(residual_db, -60);
        }
}

TEST_F(ArrangedTest, MusicVolumeScalesTheTrack) {
    tone(game_music + "/title.ogg", 44100, 2, 0.3, 500);
    ASSERT_EQ(arranged_play_song(4), 1);
    Frames full = mix_frames(8192);
    for (int volume : {50, 7}) {
        ASSERT_EQ(arranged_play_song(4), 1);  // from the start again
        audio_set_music_volume(volume);
        Frames scaled = mix_frames(8192);
        for (size_t i = 0; i < full.size(); ++i) ASSERT_EQ(scaled[i], full[i] * volume / 100) << i;
    }
}

TEST_F(ArrangedTest, OpeningByPathOrNameAndFailures) {
    tone(game_music + "/LOUD.OGG", 44100, 2, 0.2, 300);
    tone(dir.file("plain.wav"), 44100, 2, 0.2, 300);
    touch(game_music + "/broken.ogg");
    std::FILE* f = std::fopen((game_music + "/noise.wav").c_str(), "wb");
    std::fputs("RIFF....WAVEjunk", f);
    std::fclose(f);
    tone(game_music + "/other.mp3.wav", 44100, 2, 0.1, 300);
    touch(game_music + "/music.mp3");
    fifo(game_music + "/pipe.ogg");
    fifo(game_music + "/pipe.wav");
    // Damaged tracks: a WAV with a header and no samples (SDL gives no
    // buffer), one cut short inside its data chunk (whose declared length
    // SDL would allocate first), and Ogg streams on which the system's
    // decoder crashes or crawls or whose header claims an absurd sample
    // rate (kept from the fuzzer's findings).
    tone(game_music + "/cut.wav", 44100, 2, 0.2, 300);
    fs::resize_file(game_music + "/cut.wav", 44 + 1000);
    tone(game_music + "/empty.wav", 44100, 2, 0.2, 300);
    fs::resize_file(game_music + "/empty.wav", 44);
    {
        std::fstream e(game_music + "/empty.wav", std::ios::in | std::ios::out | std::ios::binary);
        const char zero[4] = {};
        e.seekp(4) << std::string("\x24\0\0\0", 4);
        e.seekp(40).write(zero, 4);
    }
    const char* ogg_findings[] = {"ogg-null-write-after-refused-allocation", "ogg-absurd-allocation",
                                  "ogg-decoding-at-a-crawl", "ogg-absurd-sample-rate"};
    for (const char* name : ogg_findings) {
        std::ifstream in(std::string(VAK_SOURCE_DIR) + "/fuzz/regressions/arranged/" + name, std::ios::binary);
        std::ofstream out(game_music + "/" + name + ".ogg", std::ios::binary);
        in.get();  // the fuzz target's selector byte
        out << in.rdbuf();
    }
    struct Case {
        std::string path;
        int opens;
    } cases[] = {
        {game_music + "/LOUD.OGG", 1},  // upper-case extension
        {"loud", 1},                    // base name in the search folders, any case
        {dir.file("plain.wav"), 1},
        {game_music + "/broken.ogg", 0},
        {game_music + "/noise.wav", 0},
        {game_music + "/music.mp3", 0},
        {"absent", 0},
        {game_music + "/pipe.ogg", 0},
        {game_music + "/pipe.wav", 0},
        {"pipe", 0},
        {game_music + "/empty.wav", 0},
        {game_music + "/cut.wav", 0},
        {game_music + "/ogg-null-write-after-refused-allocation.ogg", 0},
        {game_music + "/ogg-absurd-allocation.ogg", 0},
        {game_music + "/ogg-decoding-at-a-crawl.ogg", 0},
        {game_music + "/ogg-absurd-sample-rate.ogg", 0},
    };
    // The Ogg probe in a child process for each track (the game's) and in
    // one kept child (the fuzzer's) tell the same tracks apart; the kept
    // child is replaced after it has died on a track.
    for (bool kept : {false, true}) {
        arranged_probe_child_kept(kept);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path + (kept ? " (kept probe child)" : ""));
            ASSERT_EQ(arranged_open((game_music + "/LOUD.OGG").c_str()), 1);
            {
                const FifoDeadline deadline({game_music + "/pipe.ogg", game_music + "/pipe.wav"},
                                            "the open to pass the FIFOs by");
                EXPECT_EQ(arranged_open(c.path.c_str()), c.opens);
            }
            EXPECT_EQ(arranged_active(), c.opens == 1) << "a failed open leaves no track";
        }
    }
    arranged_probe_child_kept(false);
    // A song with no track closes the one that plays, so FM is heard.
    ASSERT_EQ(arranged_open("loud"), 1);
    EXPECT_EQ(arranged_play_song(9), 0);
    EXPECT_FALSE(arranged_active());
}

// The Ogg probe's child ends as usual, but with SIGCHLD ignored the kernel
// reaps it itself: its status cannot be collected, and a sound track is
// then not played, with a line that says why. At SIGCHLD's default action
// (where the program's start puts it) the same track plays.
TEST_F(ArrangedTest, AProbeWhoseStatusCannotBeCollectedIsTold) {
    const std::string track = game_music + "/tone.ogg";
    tone(track, 44100, 2, 0.2, 300);
    struct sigaction saved {};
    sigaction(SIGCHLD, nullptr, &saved);
    for (const bool ignored : {true, false}) {
        SCOPED_TRACE(ignored ? "SIGCHLD ignored" : "SIGCHLD at its default");
        std::signal(SIGCHLD, ignored ? SIG_IGN : SIG_DFL);
        testing::internal::CaptureStderr();
        EXPECT_EQ(arranged_open(track.c_str()), ignored ? 0 : 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  ignored ? "arranged music: cannot collect the status of the probe of " + track +
                                ": No child processes; the track is not played\n"
                          : "");
        EXPECT_EQ(arranged_active(), !ignored);
    }
    sigaction(SIGCHLD, &saved, nullptr);
}

// A WAV track followed by a long run of zero bytes (here a sparse file; a
// download that was given its whole size first and then cut short leaves
// one) plays the same frames as without it, round its loop.
TEST_F(ArrangedTest, ZeroBytesAfterAWavTrack) {
    const std::string track = game_music + "/tone.wav", tailed = game_music + "/tailed.wav";
    tone(track, 22050, 1, 0.2, 440);
    ASSERT_EQ(arranged_open(track.c_str()), 1);
    const Frames want = mix_frames(44100);  // five loops
    for (uintmax_t tail : {uintmax_t(50) << 20, uintmax_t(3) << 30}) {
        SCOPED_TRACE(tail);
        fs::copy_file(track, tailed, fs::copy_options::overwrite_existing);
        fs::resize_file(tailed, fs::file_size(track) + tail);
        ASSERT_EQ(arranged_open(tailed.c_str()), 1);
        EXPECT_TRUE(mix_frames(44100) == want);
    }
}

TEST_F(ArrangedTest, SwitchingOffSilencesTheTrackAtOnce) {
    tone(game_music + "/boss.ogg", 44100, 2, 0.3, 441);
    fm_tone();
    ASSERT_EQ(arranged_play_song(1), 1);
    mix_frames(4096);
    arranged_enable(0);
    EXPECT_FALSE(arranged_active());
    Frames f = mix_frames(22050);
    EXPECT_NEAR(pitch_hz(channel(f, 0, 2048), 44100), 880, 2.0);
    EXPECT_EQ(arranged_play_song(1), 0) << "nothing opens while off";
    EXPECT_EQ(arranged_open((game_music + "/boss.ogg").c_str()), 0);
}

// A folder holds tracks when it holds one that a song would play, by its
// name or its number; a FIFO is no track.
TEST_F(ArrangedTest, FolderProbe) {
    struct Case {
        const char* file;
        int has;
        bool is_fifo = false;
    } cases[] = {{"title.ogg", 1},    {"stage1.wav", 1}, {"INTRO.OGG", 1}, {"track_01.wav", 1},    {"track01.ogg", 1},
                 {"01.wav", 1},       {"02.ogg", 1},     {"boss.ogg", 1},  {"track_19.wav", 1},    {"5.ogg", 1},
                 {"track_20.ogg", 0}, {"title.mp3", 0},  {nullptr, 0},     {"title.ogg", 0, true}, {"01.WAV", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file ? c.file : "empty") + (c.is_fifo ? " (FIFO)" : ""));
        std::string probe = dir.file("probe");
        fs::remove_all(probe);
        fs::create_directories(probe);
        if (c.file && c.is_fifo)
            fifo(probe + "/" + c.file);
        else if (c.file)
            touch(probe + "/" + c.file);
        const FifoDeadline deadline(
            c.is_fifo ? std::vector<std::string>{probe + "/" + c.file} : std::vector<std::string>{},
            "the probe to pass the FIFO by");
        EXPECT_EQ(arranged_dir_has_tracks(probe.c_str()), c.has);
    }
    // Without a folder the first search folder is probed.
    EXPECT_EQ(arranged_dir_has_tracks(nullptr), 0);
    touch(game_music + "/stage1.ogg");
    EXPECT_EQ(arranged_dir_has_tracks(""), 1);
}

}  // namespace
