// The music driver's entry points with doubles for the sequencer, the
// device back-ends and the voice driver: the handlers and start-up by
// device, the install guard, song start and stop with what they send to
// each device, and the shutdown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/hooks.h"
#include "driver_machine.h"
#include "game/sound/song_files.h"
#include "runtime/audio/arranged.h"
#include "runtime/pc/bios.h"
#include "runtime/pc/ports.h"
#include "support/processes.h"

namespace {

using namespace gd;
namespace s = gd::sched;

constexpr uint16_t MUSIC = 0x030C;
constexpr uint32_t MPU_SEND = 0x1129 * 16 + 0x00CF, MPU_COMMAND = 0x1129 * 16 + 0x0037,
                   MPU_RESET = 0x1129 * 16 + 0x0000, FM_START = 0x1265 * 16 + 0x000E, FM_VOLUME = 0x1265 * 16 + 0x02FF,
                   FM_NOTE_OFF = 0x1265 * 16 + 0x04DF, VOICE_END = 0x113E * 16 + 0x0056, PARSE = MUSIC * 16 + 0x030C,
                   BEGIN = MUSIC * 16 + 0x040C, SCHED_INSTALL = SCHED_REL * 16 + 0x0064,
                   SCHED_REMOVE = SCHED_REL * 16 + 0x00AC, SPEAKER = 0x0E0C * 16 + 0x0090, STOP = MUSIC * 16 + 0x0475;

class MusicDriver : public DriverMachine {
protected:
    void set_device(uint8_t d) { mem_write8(fs(), fd::music_device, d); }
    void init() { call(MUSIC, 0x141C); }
    uint16_t start() {
        call(MUSIC, 0x002C);
        return cpu.AX;
    }
    bool installed() const { return mem_read8(dg(), dg::scheduler_installed) != 0; }
    // The bytes sent to the MPU-401, in order.
    std::vector<uint16_t> mpu_bytes() const {
        std::vector<uint16_t> out;
        for (const DriverCall& c : calls_to(0x1129, 0x00CF)) out.push_back(c.args[0]);
        return out;
    }
    static std::vector<uint16_t> controller_on_all_channels(uint16_t controller) {
        std::vector<uint16_t> out;
        for (uint16_t c = 0; c < 16; ++c) out.insert(out.end(), {uint16_t(0xB0 + c), controller, 0});
        return out;
    }
};

TEST_F(MusicDriver, InitChoosesHandlersAndStartUpByDevice) {
    struct Case {
        uint8_t device;
        uint16_t channel, meta, sysex;
        std::vector<std::string> start_up;
    } cases[] = {
        {1, 0x0BD9, 0x0D5D, 0x0F69, {}},
        {2, 0x0A02, 0x0D5D, 0x0F69, {"1265:000E(388)"}},
        {3, 0x10F3, 0x11B8, 0x1388, {"1129:0037(FF)", "1129:0037(3F)"}},
        {4, 0x10F3, 0x11B8, 0x1388, {"1129:0037(FF)", "1129:0037(3F)"}},
        {0, 0x10F3, 0x11B8, 0x1388, {"1129:0037(FF)", "1129:0037(3F)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.device));
        SetUp();
        set_device(c.device);
        init();
        const uint16_t music_seg = uint16_t(load_segment + MUSIC);
        for (auto [slot, off] :
             {std::pair{fd::channel_handler, c.channel}, {fd::meta_handler, c.meta}, {fd::sysex_handler, c.sysex}}) {
            EXPECT_EQ(mem_read16(fs(), slot), off);
            EXPECT_EQ(mem_read16(fs(), uint16_t(slot + 2)), music_seg);
        }
        EXPECT_EQ(sequence({FM_START, MPU_COMMAND}, 1), c.start_up);
        EXPECT_TRUE(installed());
        EXPECT_EQ(mem_read16(0, 0x20), 0x00D3);
        EXPECT_EQ(mem_read16(0, 0x22), sc());
        EXPECT_EQ(calls_to(SCHED_REL, 0x0064).size(), 1u);
    }
}

// A second init does not install the scheduler above itself.
TEST_F(MusicDriver, InitTwiceInstallsOnce) {
    set_device(2);
    call(0x0E0C, 0x0008);
    init();
    init();
    EXPECT_EQ(calls_to(SCHED_REL, 0x0064).size(), 1u);
    EXPECT_EQ(sched16(s::prev_vector), 0x016A);
    EXPECT_EQ(sched16(s::prev_vector + 2), load_segment + 0x0E0C);
}

TEST_F(MusicDriver, StartDoesNothingWithoutTheSchedulerOrWithoutASong) {
    set_device(3);
    mem_write8(fs(), fd::music_playing, 1);
    EXPECT_EQ(start(), 0);
    EXPECT_TRUE(driver_log.empty());
    EXPECT_EQ(mem_read8(fs(), fd::music_playing), 1);
    EXPECT_EQ(pit_reload[0], 0);

    init();
    call(MUSIC, 0x00D5);
    driver_log.clear();
    EXPECT_EQ(start(), 0);
    EXPECT_TRUE(driver_log.empty());

    // Without a music device no song file may have been found: a song
    // whose block was never loaded starts nothing, and nothing plays.
    SetUp();
    set_device(0);
    init();
    mem_write8(dg(), dg::song_number, 4);
    driver_log.clear();
    EXPECT_EQ(start(), 0);
    EXPECT_TRUE(driver_log.empty());
    EXPECT_EQ(mem_read8(fs(), fd::music_playing), 0);
}

// A MIDI header chunk (header length, track count, division) followed by
// the first track chunk's ID, at seg:off.
void put_song_header(uint16_t seg, uint16_t off, uint32_t length, uint16_t tracks, uint16_t division) {
    const uint8_t head[] = {'M',
                            'T',
                            'h',
                            'd',
                            uint8_t(length >> 24),
                            uint8_t(length >> 16),
                            uint8_t(length >> 8),
                            uint8_t(length),
                            0,
                            1,
                            uint8_t(tracks >> 8),
                            uint8_t(tracks),
                            uint8_t(division >> 8),
                            uint8_t(division)};
    for (size_t i = 0; i < sizeof head; ++i) mem_write8(seg, uint16_t(off + i), head[i]);
    const char* track = "MTrk";
    for (int i = 0; i < 4; ++i) mem_write8(seg, uint16_t(off + 8 + length + i), uint8_t(track[i]));
}

// A start stops the song (returning into the start at 030C:004E), parses
// the song by number, copies its loop flag, resets all controllers on all
// sixteen channels whatever the device, and begins playback.
TEST_F(MusicDriver, StartStopsParsesResetsAndBegins) {
    for (uint8_t device : {1, 2, 3, 0}) {  // 0: no device, songs of the SC-55 file
        SCOPED_TRACE(int(device));
        SetUp();
        set_device(device);
        init();
        mem_write8(dg(), dg::song_number, 7);
        mem_write16(fs(), uint16_t(fd::song_data + 4 * 7), 0x0010);
        mem_write16(fs(), uint16_t(fd::song_data + 4 * 7 + 2), 0x4321);
        put_song_header(0x4321, 0x0010, 6, 1, 96);
        mem_write8(dg(), uint16_t(dg::song_loop_flags + 7), 1);
        mem_write8(fs(), fd::song_loop, 0);
        driver_log.clear();
        EXPECT_EQ(start(), 1);

        const auto stops = calls_to(MUSIC, 0x0475);
        ASSERT_EQ(stops.size(), 1u);
        EXPECT_EQ(stops[0].ret_ip, 0x004E);
        EXPECT_EQ(stops[0].ret_cs, load_segment + MUSIC);
        const auto parses = calls_to(MUSIC, 0x030C);
        ASSERT_EQ(parses.size(), 1u);
        EXPECT_EQ(parses[0].args[0], 0x0010);
        EXPECT_EQ(parses[0].args[1], 0x4321);
        EXPECT_EQ(mem_read8(fs(), fd::song_loop), 1);
        std::vector<uint16_t> sent =
            device == 3 || device == 0 ? controller_on_all_channels(0x7B) : std::vector<uint16_t>{};
        const auto reset = controller_on_all_channels(0x79);
        sent.insert(sent.end(), reset.begin(), reset.end());
        EXPECT_EQ(mpu_bytes(), sent);
        // Order: stop, parse, the controller bytes, begin.
        const auto order = sequence({STOP, PARSE, BEGIN}, 0);
        EXPECT_EQ(order, (std::vector<std::string>{"030C:0475", "030C:030C", "030C:040C"}));
        EXPECT_EQ(driver_log.back().off, 0x040C);
        EXPECT_EQ(cpu.SP, TEST_STACK_TOP);
    }
}

// The stop clears music_playing, sets the idle rate and silences the
// device: FM voices 0 to 10, the speaker, or all notes off on sixteen
// MIDI channels.
TEST_F(MusicDriver, StopSilencesEachDevice) {
    for (uint8_t device : {1, 2, 3, 4}) {
        SCOPED_TRACE(int(device));
        SetUp();
        set_device(device);
        init();
        for (int v = 0; v < 11; ++v) mem_write16(fs(), uint16_t(fd::voice_velocity + 2 * v), 0x55);
        mem_write8(fs(), fd::music_playing, 1);
        port61_value = 0x4F;
        driver_log.clear();
        call(MUSIC, 0x0475);
        EXPECT_EQ(mem_read8(fs(), fd::music_playing), 0);
        EXPECT_EQ(sched16(s::rate), 0x4000);
        EXPECT_EQ(pit_reload[0], 0x4000);
        // Volume 0, then note off, voice by voice.
        std::vector<std::string> fm_names;
        std::vector<uint16_t> voices;
        for (uint16_t v = 0; device == 2 && v < 11; ++v) {
            fm_names.insert(fm_names.end(), {"1265:02FF", "1265:04DF"});
            voices.push_back(v);
        }
        EXPECT_EQ(sequence({FM_VOLUME, FM_NOTE_OFF}, 0), fm_names);
        const auto volumes = calls_to(0x1265, 0x02FF), note_offs = calls_to(0x1265, 0x04DF);
        ASSERT_EQ(volumes.size(), voices.size());
        ASSERT_EQ(note_offs.size(), voices.size());
        for (size_t i = 0; i < voices.size(); ++i) {
            EXPECT_EQ(volumes[i].args[0], voices[i]);
            EXPECT_EQ(volumes[i].args[1], 0);
            EXPECT_EQ(note_offs[i].args[0], voices[i]);
        }
        for (int v = 0; v < 11; ++v)
            EXPECT_EQ(mem_read16(fs(), uint16_t(fd::voice_velocity + 2 * v)), device == 2 ? 0 : 0x55);
        EXPECT_EQ(sequence({SPEAKER}, 1),
                  device == 1 ? std::vector<std::string>{"0E0C:0090(0)"} : std::vector<std::string>{});
        EXPECT_EQ(port61_value, device == 1 ? 0x4C : 0x4F);
        EXPECT_EQ(mpu_bytes(), device >= 3 ? controller_on_all_channels(0x7B) : std::vector<uint16_t>{});
    }
}

// The shutdown stops, removes the scheduler (PIT back to 0x4000, int 8 to
// the game timer), resets the MPU-401 on every device and ends the voice
// driver; without the scheduler it leaves int 8 alone.
TEST_F(MusicDriver, ShutdownRestoresTheTimerAndResetsEveryDevice) {
    for (uint8_t device : {1, 2, 4}) {
        SCOPED_TRACE(int(device));
        SetUp();
        set_device(device);
        call(0x0E0C, 0x0008);
        init();
        call(MUSIC, 0x0537);
        set_device(device);
        driver_log.clear();
        call(MUSIC, 0x00D5);
        EXPECT_EQ(sequence({STOP, SCHED_REMOVE, MPU_RESET, VOICE_END}, 0),
                  (std::vector<std::string>{"030C:0475", "1337:00AC", "1129:0000", "113E:0056"}));
        EXPECT_FALSE(installed());
        EXPECT_EQ(pit_reload[0], 0x4000);
        EXPECT_EQ(mem_read16(0, 0x20), 0x016A);
        EXPECT_EQ(mem_read16(0, 0x22), load_segment + 0x0E0C);

        // Again, now without the scheduler: int 8 is left as it is.
        mem_write16(0, 0x20, 0x1234);
        driver_log.clear();
        call(MUSIC, 0x00D5);
        EXPECT_EQ(sequence({STOP, SCHED_REMOVE, MPU_RESET, VOICE_END}, 0),
                  (std::vector<std::string>{"030C:0475", "1129:0000", "113E:0056"}));
        EXPECT_EQ(mem_read16(0, 0x20), 0x1234);
    }
}

// A song whose header cannot be right is not started: one line on stderr,
// no parse and no begin, the music stays stopped at the idle rate, as if
// the game had no such song.
TEST_F(MusicDriver, ASongWithADamagedHeaderIsNotStarted) {
    struct Case {
        const char* what;
        uint32_t length;
        uint16_t tracks, division;
        const char* message;
    } cases[] = {
        {"header length beyond the song", 0x7FFFFFF0, 1, 96, "no MIDI header"},
        {"no tracks", 6, 0, 96, "no tracks"},
        {"division 0", 6, 1, 0, "a division no timer rate fits"},
        {"division too fine for the timer", 6, 1, 30000, "a division no timer rate fits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        set_device(2);
        init();
        mem_write8(dg(), dg::song_number, 5);
        mem_write32(fs(), uint16_t(fd::song_data + 4 * 5), 0x43210000);
        put_song_header(0x4321, 0x0000, c.length < 0x1000 ? c.length : 6, c.tracks, c.division);
        if (c.length >= 0x1000)
            for (int i = 0; i < 4; ++i) mem_write8(0x4321, uint16_t(4 + i), uint8_t(c.length >> (24 - 8 * i)));
        driver_log.clear();
        testing::internal::CaptureStderr();
        EXPECT_EQ(start(), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "music: song 5 not played: " + std::string(c.message) +
                                                              " (division " + std::to_string(c.division) + ")\n");
        EXPECT_TRUE(calls_to(MUSIC, 0x030C).empty());
        EXPECT_TRUE(calls_to(MUSIC, 0x040C).empty());
        EXPECT_EQ(mem_read8(fs(), fd::music_playing), 0);
    }
    // Garbage where the header should be.
    SetUp();
    set_device(2);
    init();
    mem_write8(dg(), dg::song_number, 5);
    mem_write32(fs(), uint16_t(fd::song_data + 4 * 5), 0x43210000);
    for (uint16_t i = 0; i < 64; ++i) mem_write8(0x4321, i, 0xFF);
    testing::internal::CaptureStderr();
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "music: song 5 not played: no MIDI header (division 65535)\n");
    EXPECT_TRUE(calls_to(MUSIC, 0x030C).empty());
}

// A damaged song is reported once, however often the game starts it; each
// damaged song of the file once; a song file of another name, and a new
// machine, report anew.
TEST_F(MusicDriver, ADamagedSongIsReportedOncePerSongOfAFile) {
    auto damaged = [&](uint8_t n) {
        mem_write32(fs(), uint16_t(fd::song_data + 4 * n), uint32_t(0x4321 + n) << 16);
        for (uint16_t i = 0; i < 64; ++i) mem_write8(uint16_t(0x4321 + n), i, 0xFF);
    };
    auto start_song = [&](uint8_t n) {
        mem_write8(dg(), dg::song_number, n);
        testing::internal::CaptureStderr();
        EXPECT_EQ(start(), 1);
        EXPECT_TRUE(calls_to(MUSIC, 0x030C).empty());
        return testing::internal::GetCapturedStderr();
    };
    auto file_loaded = [&](const char* name) {
        for (uint16_t i = 0; i == 0 || name[i - 1]; ++i) mem_write8(0x5000, i, uint8_t(name[i]));
        song_file_loaded(0x5000, 0);
    };
    const std::string line5 = "music: song 5 not played: no MIDI header (division 65535)\n";
    const std::string line7 = "music: song 7 not played: no MIDI header (division 65535)\n";
    set_device(2);
    init();
    damaged(5);
    damaged(7);
    file_loaded("adlib.dat");
    EXPECT_EQ(start_song(5), line5);
    EXPECT_EQ(start_song(5), "");
    EXPECT_EQ(start_song(7), line7);
    EXPECT_EQ(start_song(5), "");
    file_loaded("adlib.dat");  // the same file read again for the next screen
    EXPECT_EQ(start_song(5), "");
    file_loaded("internal.dat");
    EXPECT_EQ(start_song(5), line5);
    EXPECT_EQ(start_song(7), line7);

    SetUp();
    set_device(2);
    init();
    damaged(5);
    EXPECT_EQ(start_song(5), line5);
}

// Started on the headless machine, a song's first tick comes from the
// scheduler at the countdown that the begin of playback arms.
TEST_F(MusicDriver, StartedSongTicksThroughTheScheduler) {
    set_device(2);
    call(0x0E0C, 0x0008);
    init();
    mem_write8(dg(), dg::song_number, 0);
    EXPECT_EQ(start(), 1);
    call(SCHED_REL, 0x00C4, {3});  // as the begin of playback arms it
    wait_interrupts(2);
    EXPECT_TRUE(tick_seen.empty());
    wait_interrupts(1);
    EXPECT_EQ(tick_seen.size(), 1u);
}

// With the host's far-call hook in place, the stop that the start makes
// (returning to 030C:004E) leaves the arranged track of the new song
// playing; a stop from the game ends it.
TEST_F(MusicDriver, StartsOwnStopKeepsTheArrangedTrack) {
    TempDir dir;
    const std::string folder = dir.file("enhanced_music");
    std::filesystem::create_directories(folder);
    ASSERT_EQ(command_status("sox -n -r 22050 -c 1 -b 16 " + folder + "/track_07.wav synth 0.1 sine 440"), 0);
    const char* folders[] = {folder.c_str()};
    arranged_set_folders(folders, 1);
    arranged_enable(1);
    install_hooks();
    set_device(2);
    init();
    mem_write8(dg(), dg::song_number, 7);
    // Called as the game calls them, through the far-call machinery.
    call_far(&cpu, nullptr, MUSIC, 0x002C, load_segment, 0x1234);
    EXPECT_EQ(cpu.AX, 1);
    EXPECT_TRUE(arranged_active());
    call_far(&cpu, nullptr, MUSIC, 0x0475, load_segment, 0x1238);
    EXPECT_FALSE(arranged_active());
    EXPECT_EQ(cpu.SP, TEST_STACK_TOP);
}

}  // namespace
