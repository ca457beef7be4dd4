// Voice clips on a vak-testgame folder through the real C library and the
// host's CT-VOICE driver: start-up, loading into work_buffer, where each
// play points the driver, the status word through the headless poll loop,
// and the silence of every routine while voice is disabled. Decoded
// samples are compared with sox's reading of the same clip.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "runtime/audio/audio.h"
#include "runtime/audio/ctvoice.h"
#include "runtime/dos/dos.h"
#include "runtime/dos/dos_alloc.h"
#include "runtime/host/clock.h"
#include "runtime/host/options.h"
#include "runtime/host/poll.h"
#include "runtime/pc/bios.h"
#include "support/processes.h"
#include "voice_fixture.h"

namespace {

using namespace voice_test;

constexpr uint16_t VOICE = 0x113E;
constexpr int OUT_RATE = 44100;
// Where each clip lies in voice.dat, and where effects 8..17 lie in their
// block, as the file's layout is documented.
constexpr uint32_t FILE_OFFSETS[19] = {0,      17423,  31460,  47651,  65166,  82803,  100576, 120389, 136550, 142899,
                                       148502, 152735, 159590, 166827, 172650, 180781, 188936, 195457, 198990};
// Each entry is the effect's file offset less that of effect 8: for effect 9, 142899 - 136550 =
// 6349.
constexpr uint16_t BLOCK_OFFSETS[10] = {0, 6349, 11952, 16185, 23040, 30277, 36100, 44231, 52386, 58907};
// Fills work_buffer before a load, so that bytes a routine did not write can be recognised.
constexpr uint8_t SENTINEL = 0xA5;

// The double is a plain function without access to the fixture, so its answer is a global, which
// SetUp puts back to 6 for each test.
uint16_t detect_answer = 6;
void detect_double(CpuState* cpu) {
    cpu->AX = detect_answer;
    cpu->SP = uint16_t(cpu->SP + 4);
}

// sox's reading of a VOC file: 8-bit unsigned samples and the rate.
struct SoxClip {
    std::vector<uint8_t> samples;
    int rate = 0;
};
SoxClip sox_read(const std::vector<uint8_t>& voc, const TempDir& dir) {
    const std::string in = dir.file("clip.voc"), out = dir.file("clip.raw");
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(voc.data()), std::streamsize(voc.size()));
    SoxClip c;
    // When sox fails the clip stays empty with rate 0. The callers assert on the samples or the
    // rate before they rely on it.
    if (command_status("sox " + in + " -t raw -e unsigned-integer -b 8 -c 1 " + out) != 0) return c;
    c.samples = read_bytes(out);
    c.rate = std::atoi(run_command("soxi -r " + in).c_str());
    return c;
}

// The quit routine, which would end the test program.
void quit_double(CpuState* cpu) { cpu->SP = uint16_t(cpu->SP + 4); }

class VoiceClips : public SoundTest {
protected:
    void register_doubles() override {
        register_double(0x159E, 0x01F4, detect_double, "sb_detect");
        register_double(0x04A4, 0x0C33, quit_double, "f_04A4_0C33");
    }
    void SetUp() override {
        SoundTest::SetUp();
        detect_answer = 6;
        folder = testgame_folder();
        ASSERT_FALSE(folder.empty()) << "vak-testgame wrote no folder";
        dos_set_game_dir(folder.c_str());
        voice_dat = read_bytes(folder + "/VOICE.DAT");
        // file_slice trusts the offset table, so the file must end exactly where the table does,
        // or its iterators could run past the data.
        ASSERT_EQ(voice_dat.size(), FILE_OFFSETS[18]);
        wb_seg = dos_alloc(64000);
        ASSERT_NE(wb_seg, 0);
        for (uint32_t i = 0; i < 64000; ++i) mem_write8(wb_seg, uint16_t(i), SENTINEL);
        // The buffer starts at offset 0 of its segment, which lets the tests compare clip offsets
        // directly with places in the block.
        mem_write16(fs(), gd::fd::work_buffer, 0);
        mem_write16(fs(), uint16_t(gd::fd::work_buffer + 2), wb_seg);
        // The image has voice disabled, and the routines would then do nothing.
        mem_write8(dg(), gd::dg::voice_disabled, 0);
    }

    void start_up() {
        call(VOICE, 0x0002);
        // Drops the calls made by the start-up, so that a test sees just those of the routine it
        // calls next.
        log.clear();
    }
    uint16_t clip_off() const { return mem_read16(fs(), gd::fd::voice_clip_ptr); }
    uint16_t clip_seg() const { return mem_read16(fs(), uint16_t(gd::fd::voice_clip_ptr + 2)); }
    uint16_t status() const { return mem_read16(dg(), gd::dg::ctv_status); }
    std::vector<uint8_t> file_slice(uint32_t from, uint32_t to) const {
        return std::vector<uint8_t>(voice_dat.begin() + from, voice_dat.begin() + to);
    }
    // n runs from 0 to 17; the table's nineteenth entry is the end of the file and closes the last
    // clip.
    std::vector<uint8_t> clip_file(int n) const { return file_slice(FILE_OFFSETS[n], FILE_OFFSETS[n + 1]); }
    std::vector<uint16_t> driver_functions() const {
        std::vector<uint16_t> v;
        // The driver has a single entry point and takes the function number in BX, so the list of
        // BX values shows what was asked of it and in which order.
        for (const FarCallRecord& r : calls_to("ctvoice_entry")) v.push_back(r.bx);
        return v;
    }
    // What the driver would play from where voice_clip_ptr points.
    std::vector<uint8_t> decoded_at_clip_ptr() const {
        // voc_decode hands over a buffer that has to be freed here, so the samples are copied out
        // first.
        VocClip c = voc_decode(clip_seg(), clip_off());
        std::vector<uint8_t> v(c.bytes, c.bytes + c.size);
        std::free(c.bytes);
        return v;
    }

    std::string folder;
    std::vector<uint8_t> voice_dat;
    uint16_t wb_seg = 0;
    TempDir scratch;
};

// The program's own size table must agree with the differences between the offsets used here; the
// other tests build on those offsets.
TEST_F(VoiceClips, ImageHoldsTheClipSizesAndFileName) {
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(mem_read16(dg(), uint16_t(gd::dg::voice_sizes + 2 * i)), FILE_OFFSETS[i + 1] - FILE_OFFSETS[i]) << i;
    char text[16];
    guest_string(dg(), gd::dg::str_voice_dat, text, sizeof text);
    EXPECT_STREQ(text, "voice.dat");
    guest_string(dg(), gd::dg::str_voice_rb, text, sizeof text);
    EXPECT_STREQ(text, "rb");
}

TEST_F(VoiceClips, StartUpFollowsTheDspProbe) {
    struct Case {
        uint16_t answer;
        uint8_t disabled_after;
        std::vector<uint16_t> functions;
        uint16_t irq;
    };
    // With the answer 6 the start-up goes through five driver functions and finds IRQ 7. With 2 it
    // disables voice, leaves the IRQ at 0 and makes just the speaker call.
    for (const Case& c : {Case{6, 0, {1, 2, 3, 5, 4}, 7}, Case{2, 1, {4}, 0}}) {
        SCOPED_TRACE(testing::Message() << "sb_detect answers " << c.answer);
        detect_answer = c.answer;
        // Both cases run on the same machine, so what the first one left behind has to be put
        // back.
        mem_write8(dg(), gd::dg::voice_disabled, 0);
        mem_write16(dg(), gd::dg::sb_irq, 0);
        log.clear();
        call(VOICE, 0x0002);
        EXPECT_EQ(mem_read16(dg(), gd::dg::sb_base_port), 0x220);
        EXPECT_EQ(mem_read8(dg(), gd::dg::voice_disabled), c.disabled_after);
        EXPECT_EQ(mem_read16(dg(), gd::dg::sb_irq), c.irq);
        EXPECT_EQ(driver_functions(), c.functions);
        std::vector<FarCallRecord> d = calls_to("ctvoice_entry");
        EXPECT_EQ(d.back().ax, 1) << "speaker on";
        if (c.functions.size() == 5) {
            EXPECT_EQ(d[0].ax, 0x220);
            EXPECT_EQ(d[1].ax, 7);
            // The driver is given the address of ctv_status, the word that the play tests later
            // watch.
            EXPECT_EQ(d[3].es, dg());
            EXPECT_EQ(d[3].di, gd::dg::ctv_status);
        }
        // Bit 2 of the answer decides whether the IRQ is probed: 6 & 4 is 4, so once; 2 & 4 is 0,
        // so not at all.
        EXPECT_EQ(calls_to("sb_irq_probe").size(), c.answer & 4 ? 1u : 0u);

        log.clear();
        // The closing routine calls driver function 9, but makes no driver call when the start-up
        // has disabled voice.
        call(VOICE, 0x0056);
        EXPECT_EQ(driver_functions(), c.disabled_after ? std::vector<uint16_t>{} : std::vector<uint16_t>{9});
    }
}

TEST_F(VoiceClips, LoadsEachClipOrTheEffectsBlock) {
    start_up();
    struct Case {
        uint16_t n;
        int first, last;  // clips that land in work_buffer
    };
    std::vector<Case> cases;
    for (uint16_t n = 0; n < 8; ++n) cases.push_back({n, n, n});
    cases.push_back({0x0103, 3, 3});  // only the low byte counts
    // Any number from 8 up loads the whole block of effects, 8 to 17, and not the one clip.
    for (uint16_t n : {8, 9, 17, 0xFF}) cases.push_back({n, 8, 17});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "clip " << c.n);
        // Filled again for each case, because the bytes of a longer clip loaded before could hide
        // a short read or a write past the end.
        for (uint32_t i = 0; i < 64000; ++i) mem_write8(wb_seg, uint16_t(i), SENTINEL);
        log.clear();
        call(VOICE, 0x0178, {c.n});
        // For effect 9 this is the range 136550 to 198990, or 62440 bytes, which fits both the
        // buffer and a 16-bit size.
        const uint32_t from = FILE_OFFSETS[c.first], to = FILE_OFFSETS[c.last + 1], bytes = to - from;
        EXPECT_EQ(guest_bytes(wb_seg, 0, bytes), file_slice(from, to));
        EXPECT_EQ(mem_read8(wb_seg, uint16_t(bytes)), SENTINEL) << "nothing past the clip";
        EXPECT_EQ(clip_off(), 0);
        EXPECT_EQ(clip_seg(), wb_seg);
        EXPECT_EQ(names(), (std::vector<std::string>{"fopen", "fseek", "fread", "fclose"}));
        const FarCallRecord seek = calls_to("fseek")[0], read = calls_to("fread")[0];
        // The seek offset is a 32-bit value passed as two words, low word first: 136550 arrives as
        // 0x1566 and 0x0002. The words before it hold the far file pointer.
        EXPECT_EQ(seek.args[2] | uint32_t(seek.args[3]) << 16, from);
        EXPECT_EQ(seek.args[4], 0) << "from the start";
        // fread gets the clip's size as the element size and 1 as the count, so the clip is read
        // as one piece.
        EXPECT_EQ(read.args[2], bytes);
        EXPECT_EQ(read.args[3], 1);
    }
}

TEST_F(VoiceClips, EffectsStartAtTheirPlaceInTheBlock) {
    start_up();
    // One load serves all ten plays, as the effects share the block.
    call(VOICE, 0x0178, {8});
    for (uint16_t n = 8; n <= 17; ++n) {
        SCOPED_TRACE(testing::Message() << "effect " << n);
        const std::vector<uint8_t> voc = clip_file(n);
        // The word at 0x14 of a VOC header is the offset of the first data block. The driver must
        // be pointed there and not at the header, so it is added to the effect's place in the
        // block.
        const uint16_t header = uint16_t(voc[0x14] | voc[0x15] << 8);
        log.clear();
        call(VOICE, 0x007B, {n});
        EXPECT_EQ(clip_seg(), wb_seg);
        EXPECT_EQ(clip_off(), BLOCK_OFFSETS[n - 8] + header);
        // Function 8 comes before function 6, so whatever was playing is stopped before the new
        // clip starts.
        EXPECT_EQ(driver_functions(), (std::vector<uint16_t>{8, 6}));
        const FarCallRecord out = calls_to("ctvoice_entry")[1];
        EXPECT_EQ(out.es, wb_seg);
        EXPECT_EQ(out.di, clip_off());
        EXPECT_EQ(status(), 0xFFFF);
        // sox reads the clip straight from the file's bytes, so a pointer into the wrong part of
        // the block shows up as different samples.
        SoxClip want = sox_read(voc, scratch);
        ASSERT_FALSE(want.samples.empty());
        EXPECT_EQ(decoded_at_clip_ptr(), want.samples);
    }
}

// The keyboard handler plays an effect of its own at a poll inside the
// size-summing loop of another effect call: each call starts its own clip.
int nested_effect = 0;
void nest_effect_call(CpuState* cpu, uint32_t) {
    if (nested_effect == 0) return;
    const uint16_t n = uint16_t(nested_effect);
    // Cleared before the call, because the nested routine polls as well and would otherwise start
    // itself again and again.
    nested_effect = 0;
    push16(cpu, n);
    call_guest(cpu, 0x113E, 0x007B);
    // Takes the argument off again; the interrupted routine must find its stack as it left it.
    cpu->SP = uint16_t(cpu->SP + 2);
}

TEST_F(VoiceClips, EffectNestedAtAPollKeepsEachCallsClip) {
    start_up();
    call(VOICE, 0x0178, {8});
    const uint16_t header = uint16_t(clip_file(17)[0x14] | clip_file(17)[0x15] << 8);
    poll_hook = nest_effect_call;
    nested_effect = 12;
    poll_budget = 1;  // the first back-edge polls
    call(VOICE, 0x007B, {17});
    EXPECT_EQ(nested_effect, 0) << "the nested call ran";
    std::vector<uint16_t> offsets;
    for (const FarCallRecord& r : calls_to("ctvoice_entry"))
        if (r.bx == 6) offsets.push_back(r.di);
    const uint16_t header12 = uint16_t(clip_file(12)[0x14] | clip_file(12)[0x15] << 8);
    // The nested effect 12 starts first, while the outer call is still working out its place;
    // effect 17 follows with its own offset. If the two shared the running sum, the second offset
    // would be wrong.
    EXPECT_EQ(offsets, (std::vector<uint16_t>{uint16_t(BLOCK_OFFSETS[12 - 8] + header12),
                                              uint16_t(BLOCK_OFFSETS[17 - 8] + header)}));
    EXPECT_EQ(clip_off(), BLOCK_OFFSETS[17 - 8] + header);
    EXPECT_EQ(status(), 0xFFFF);
}

TEST_F(VoiceClips, PlaysUntilThePollAfterItsEnd) {
    start_up();
    host_options.headless = 1;
    host_devices.ctvoice_poll = ctvoice_poll;
    host_devices.audio_rate = audio_rate;
    host_devices.audio_mix = audio_mix;
    bios_setup();  // the BIOS's own timer handler takes the ticks

    call(VOICE, 0x0178, {1});
    const std::vector<uint8_t> voc = clip_file(1);
    SoxClip want = sox_read(voc, scratch);
    ASSERT_EQ(want.rate, 8000);
    // Converts the clip's length to output frames: 8000 samples at a rate of 8000 last 44100
    // frames.
    const double clip_frames = double(want.samples.size()) * OUT_RATE / want.rate;

    // The clip runs on from where play starts; a second play cuts it off
    // and starts it again from the beginning.
    for (int play = 0; play < 2; ++play) {
        SCOPED_TRACE(testing::Message() << "play " << play);
        log.clear();
        call(VOICE, 0x010D);
        EXPECT_EQ(driver_functions(), (std::vector<uint16_t>{8, 6}));
        EXPECT_EQ(clip_off(), uint16_t(voc[0x14] | voc[0x15] << 8));
        EXPECT_EQ(decoded_at_clip_ptr(), want.samples);
        EXPECT_EQ(status(), 0xFFFF);
        const double start = double(audio_frames_rendered);
        // The first play is left half-way so that the second one begins while the clip still
        // sounds. The second has in effect no limit and runs until the status goes idle.
        const double stop_at = play == 0 ? start + clip_frames / 2 : 1e300;
        double last_busy = -1, first_idle = -1;
        // The cap on the polls ends the test if the status word never returns to 0.
        for (int polls = 0; polls < 100000 && first_idle < 0 && double(audio_frames_rendered) < stop_at; ++polls) {
            // Taken before the poll, since the poll itself may render more frames; the status seen
            // afterwards is judged by this position.
            const double before = double(audio_frames_rendered);
            host_poll(&cpu, image_address(0x0000, 0x0B40));
            if (status() != 0)
                last_busy = before;
            else
                first_idle = before;
        }
        if (play == 0) {
            // first_idle still being -1 means that no poll up to here found the driver idle.
            EXPECT_LT(first_idle, 0) << "still playing half-way";
            continue;
        }
        ASSERT_GE(first_idle, 0);
        // Two frames either way allow for rounding between the two sample rates. The last busy
        // poll must not begin later than the clip's end, nor the first idle one earlier.
        EXPECT_LE(last_busy, start + clip_frames + 2);
        EXPECT_GE(first_idle, start + clip_frames - 2);
    }
}

TEST_F(VoiceClips, DisabledDoesNothingAndAMissingFileQuits) {
    // voice_disabled as the image has it: nothing is opened, loaded or
    // played.
    mem_write8(dg(), gd::dg::voice_disabled, 1);
    // An argument of -1 means that the routine is called without one.
    for (auto [off, arg] :
         {std::pair<uint16_t, int>{0x0002, -1}, {0x0178, 1}, {0x0178, 8}, {0x010D, -1}, {0x007B, 9}, {0x0056, -1}}) {
        SCOPED_TRACE(testing::Message() << std::hex << off);
        if (arg < 0)
            call(VOICE, off);
        else
            call(VOICE, off, {uint16_t(arg)});
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(status(), 0);
        // The start-up would have set the port to 0x220, so 0 shows that it left before doing
        // anything.
        EXPECT_EQ(mem_read16(dg(), gd::dg::sb_base_port), 0);
        EXPECT_EQ(guest_bytes(wb_seg, 0, 64), std::vector<uint8_t>(64, SENTINEL));
    }

    // Voice on, but no "voice.dat": rather than hand the driver whatever
    // work_buffer holds, the program quits as it does without its song
    // file, and the host is told which file it gave up on.
    mem_write8(dg(), gd::dg::voice_disabled, 0);
    // The start-up has to run while voice is enabled; the load below then gets as far as opening
    // the file.
    start_up();
    TempDir empty;
    // Pointing the C library at an empty folder makes the file missing without touching the
    // generated one.
    dos_set_game_dir(empty.path().c_str());
    testing::internal::CaptureStderr();
    call(VOICE, 0x0178, {1});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "game file " + empty.path() + "/voice.dat: No such file or directory\n");
    EXPECT_TRUE(dos_file_failure());
    // The quit is a double that returns here, so the loader runs on after it. The list shows that
    // it still neither seeks nor reads, and the buffer keeps its fill.
    EXPECT_EQ(names(), (std::vector<std::string>{"fopen", "f_04A4_0C33"}));
    EXPECT_EQ(guest_bytes(wb_seg, 0, 64), std::vector<uint8_t>(64, SENTINEL));
}

}  // namespace
