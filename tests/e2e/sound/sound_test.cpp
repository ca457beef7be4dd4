// The music devices, voice and frame period that the DOS command tail
// ("--args") selects, and arranged music, as build/vaktolbrin plays them:
// judged by the routines in the call trace, by which song file the run
// needs (the others are taken out of the folder), and by the WAV capture
// through sox (level, and the pitch of the speaker's notes against the
// song file's notes read by midicsv).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "game/sound/song_files.h"
#include "support/routes.h"

using namespace e2e;
using namespace routes;

namespace {

constexpr double ESC = 20;                         // in the opening's second text, with voice or without
constexpr double RUN_SECONDS = 28;                 // the logo screen from about 21 s on
constexpr double PIT_TICK_S = 4096.0 / 1193182.0;  // one song tick at the songs' timer divisor
constexpr double QUIET = 0.001, HEARD = 0.01;      // RMS, full scale 1

struct Route {
    const char* name;
    const char* tail;       // the DOS command tail
    const char* handler;    // the routine every song event goes through
    const char* song_file;  // the one song file the run reads
    bool music_heard;       // the emulated PC sounds it (no MPU-401 here)
    bool voice;
    int frame_ticks;
};

const Route ROUTES[] = {
    {"Speaker", " i v", "f_030C_0BD9", "INTERNAL.DAT", true, true, 4},
    {"AdLib", " a v", "f_030C_0A02", "ADLIB.DAT", true, true, 4},
    {"Mt32", " m v", "f_030C_10F3", "MT32.DAT", false, true, 4},
    {"Sc55", " s v", "f_030C_10F3", "SC55.DAT", false, true, 4},
    {"SpeakerWithoutVoice", " i x", "f_030C_0BD9", "INTERNAL.DAT", true, false, 4},
    {"AdLibFrameTicks2", " a v 2", "f_030C_0A02", "ADLIB.DAT", true, true, 2},
};
void PrintTo(const Route& r, std::ostream* os) { *os << r.name << " (\"" << r.tail << "\")"; }

const char* const HANDLERS[] = {"f_030C_0BD9", "f_030C_0A02", "f_030C_10F3"};

class MusicDevice : public ::testing::TestWithParam<Route> {};

TEST_P(MusicDevice, PlaysTheOpeningAndTheLogoAsTheCommandTailSays) {
    const Route& r = GetParam();
    ASSERT_TRUE(have_tool("sox") && have_tool("midicsv"));
    Folder f;
    ASSERT_TRUE(f.ok);
    for (const char* file : song_files::SONG_FILE_NAMES)
        if (std::string(file) != r.song_file) std::remove((f.game + "/" + file).c_str());
    const std::string wav = f.file("run.wav"), trace = f.file("trace.txt");
    const Outcome run =
        run_game(f.tmp.path(),
                 run_args(f, RUN_SECONDS,
                          {"--args", r.tail, "--wav", wav, "--trace-calls", trace, "--keys", timed({{ESC, "ESC"}})}));
    expect_clean(run);
    ASSERT_EQ(run.status, 0);
    const std::vector<Call> t = read_trace(trace, {"f_030C_002C", "f_030C_0475", "f_113E_010D", "f_0000_0B00",
                                                   "f_04A4_1107", HANDLERS[0], HANDLERS[1], HANDLERS[2]});

    // The songs go through the device's own handler only.
    for (const char* h : HANDLERS) EXPECT_EQ(times_of(t, h).empty(), std::string(h) != r.handler) << h;

    // The first title picture plays song 12 until it ends (the sequencer
    // stops it), then voice clip 0, then song 19 starts.
    const double song12 = first_after(t, "f_030C_002C"), clip = first_after(t, "f_113E_010D", song12);
    const double song19 = first_after(t, "f_030C_002C", song12 + 0.01);
    ASSERT_GT(song12, 0);
    ASSERT_GT(clip, song12);
    ASSERT_GT(song19, clip);
    const Level music = sox_level(wav, song12 + 0.5, 3);
    if (r.music_heard)
        EXPECT_GT(music.rms, HEARD);
    else
        EXPECT_LT(music.rms, QUIET);

    // Voice clip 0 (8,000 Hz, 2.17 s) holds the picture while it plays;
    // without voice the next song follows at once (after the fades).
    const Level voice = sox_level(wav, clip + 0.1, std::min(1.2, song19 - clip - 0.2));
    if (r.voice) {
        EXPECT_GT(voice.rms, HEARD);
        EXPECT_GT(song19 - clip, 2.1);
    } else {
        EXPECT_LT(voice.rms, QUIET);
        EXPECT_LT(song19 - clip, 1.0);
    }

    // The speaker plays the song's melody: the longest note after a bend
    // back to the centre (and before the next bend) sounds at its pitch.
    // (Until a channel's first bend its notes sound a bend range lower:
    // the speaker device never centres the bends, as the DOS program does.)
    if (r.song_file == std::string("INTERNAL.DAT")) {
        const Song song = read_song(f.game + "/INTERNAL.DAT", 12, song_files::SONG_SCRAMBLE_BYTE);
        ASSERT_TRUE(song.ok);
        const Note* best = nullptr;
        for (const Note& n : song.notes) {
            long last_bend = -1;
            bool bent_during = false;
            for (const auto& [tick, value] : song.bends) {
                if (tick < n.start) last_bend = value;
                bent_during = bent_during || (tick >= n.start && tick < n.end);
            }
            if (last_bend == 0x2000 && !bent_during && (!best || n.end - n.start > best->end - best->start)) best = &n;
        }
        ASSERT_NE(best, nullptr);
        const double from = song12 + double(best->start) * PIT_TICK_S,
                     len = double(best->end - best->start) * PIT_TICK_S;
        const Level note = sox_level(wav, from + 0.15 * len, 0.7 * len);
        EXPECT_NEAR(note.peak_hz, key_hz(best->key), key_hz(best->key) * 0.015)
            << "key " << best->key << " at " << from << " s for " << len << " s";
    }

    // The logo screen's still picture is shown every frame: 72.8 Hz timer
    // ticks divided by the frame period.
    const double logo = first_after(t, "f_0000_0B00");
    ASSERT_GT(logo, ESC);
    size_t flips = 0;
    for (double at : times_of(t, "f_04A4_1107")) flips += at >= logo + 4 && at < logo + 7;
    EXPECT_NEAR(double(flips) / 3, 72.8 / r.frame_ticks, 72.8 / r.frame_ticks * 0.1);
}

INSTANTIATE_TEST_SUITE_P(CommandTail, MusicDevice, ::testing::ValuesIn(ROUTES),
                         [](const ::testing::TestParamInfo<Route>& i) { return std::string(i.param.name); });

// Arranged music: with the music type set to arranged music, a track in the
// folder's enhanced_music replaces the stage song and is heard instead of
// the FM; the title song, which has no track, still plays on the FM chip.
TEST(ArrangedMusic, AnOggTrackReplacesTheFirstStageSong) {
    ASSERT_TRUE(have_tool("sox") && have_tool("oggenc"));
    Folder f;
    ASSERT_TRUE(f.ok);
    constexpr double TONE = 1000;
    ASSERT_TRUE(std::filesystem::create_directories(f.game + "/enhanced_music"));
    ASSERT_TRUE(make_ogg_tone(f.game + "/enhanced_music/stage1.ogg", TONE, 20));
    ASSERT_TRUE(write_file(f.file("vaktolbrin.ini"), "[audio]\nmusic_type = 1\n"));
    const std::string wav = f.file("run.wav"), trace = f.file("trace.txt");
    constexpr double SECONDS = 38;  // the stage song from about 31 s on
    const Outcome run = run_game(f.tmp.path(), run_args(f, SECONDS,
                                                        {"--wav", wav, "--trace-calls", trace, "--keys",
                                                         timed({{ESC, "ESC"}, {24, "ENTER"}, {26, "ENTER"}})}));
    expect_clean(run);
    ASSERT_EQ(run.status, 0);
    const std::vector<Call> t = read_trace(trace, {"f_030C_002C", "f_0000_0B00", "f_0000_1604", "f_0000_27FF"});
    const double logo = first_after(t, "f_0000_0B00"), stage = first_after(t, "f_0000_27FF");
    const double stage_song = first_after(t, "f_030C_002C", stage);
    ASSERT_GT(logo, 0);
    ASSERT_GT(stage, logo);
    ASSERT_GT(stage_song, stage);
    ASSERT_LT(stage_song + 4, SECONDS);

    const Level title = sox_level(wav, logo + 2, 2), arranged = sox_level(wav, stage_song + 1, 3);
    EXPECT_GT(title.rms, HEARD);
    EXPECT_GT(std::abs(title.peak_hz - TONE), 50) << "the title song, which has no track, is the track";
    EXPECT_GT(arranged.rms, HEARD);
    EXPECT_NEAR(arranged.peak_hz, TONE, 5);
}

// Something that is not a file, named as a track (a FIFO, which would wait
// for a writer for good), is passed over: the run ends when asked, and the
// title song plays on the FM chip, sample for sample as without the track
// folder.
TEST(ArrangedMusic, ATrackThatIsNotAFileIsPassedOver) {
    ASSERT_TRUE(have_tool("sox"));
    Folder f;
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(write_file(f.file("vaktolbrin.ini"), "[audio]\nmusic_type = 1\n"));
    const std::string music = f.game + "/enhanced_music", wav = f.file("run.wav"), trace = f.file("trace.txt");
    std::string fm;  // the WAV of the run without the track folder
    for (const char* fifo : {"", "title.ogg", "title.wav"}) {
        SCOPED_TRACE(fifo[0] ? fifo : "no track folder");
        std::filesystem::remove_all(music);
        if (fifo[0]) {
            ASSERT_TRUE(std::filesystem::create_directories(music));
            ASSERT_EQ(mkfifo((music + "/" + fifo).c_str(), 0644), 0);
        }
        const Outcome run =
            run_game(f.tmp.path(),
                     run_args(f, RUN_SECONDS, {"--wav", wav, "--trace-calls", trace, "--keys", timed({{ESC, "ESC"}})}));
        expect_clean(run);
        ASSERT_EQ(run.status, 0);
        const double logo = first_after(read_trace(trace, {"f_0000_0B00"}), "f_0000_0B00");
        ASSERT_GT(logo, 0);
        ASSERT_LT(logo + 4, RUN_SECONDS);
        EXPECT_GT(sox_level(wav, logo + 2, 2).rms, HEARD);
        if (!fifo[0])
            fm = read_file(wav);
        else
            EXPECT_TRUE(read_file(wav) == fm) << "the run's sound differs from the FM song's";
    }
}

}  // namespace
