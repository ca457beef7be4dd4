// The CT-VOICE driver natives: VOC decoding from guest memory (files made
// by sox), the driver functions, the status word and the card probes.
#include "runtime/audio/ctvoice.h"

#include <gtest/gtest.h>

#include "image/game_data.h"
#include "support/machine.h"
#include "support/measure.h"

namespace {

constexpr uint16_t CTV_SEG = 0x15E5;
constexpr uint16_t DATA_SEG = 0x4000;  // where the tests put VOC blocks

class CtVoiceTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ctvoice_register();
        ASSERT_EQ(audio_init(44100, false), 0);
    }
    // Calls the driver with a function number; ES:DI as set in cpu.
    uint16_t driver(uint16_t function) {
        cpu.BX = function;
        cpu.CF = 1;
        uint16_t sp = cpu.SP;
        call_guest(&cpu, CTV_SEG, 0x0000);
        EXPECT_EQ(cpu.SP, sp) << "far return";
        EXPECT_EQ(cpu.CF, 0);
        return cpu.AX;
    }
    uint16_t status() { return mem_read16(dgroup, gd::dg::ctv_status); }
    void register_status_word() {
        cpu.ES = dgroup;
        cpu.DI = gd::dg::ctv_status;
        driver(5);
    }
    void play_blocks_at(uint16_t seg, uint16_t off) {
        cpu.ES = seg;
        cpu.DI = off;
        EXPECT_EQ(driver(6), 0);
    }
    const uint16_t dgroup = uint16_t(load_segment + gd::DGROUP_REL);
};

void put_bytes(uint32_t linear_addr, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) guest_mem[linear_addr + i] = bytes[i];
}

// One VOC block: type, 24-bit length, body.
std::vector<uint8_t> block(uint8_t type, const std::vector<uint8_t>& body) {
    uint32_t n = uint32_t(body.size());
    std::vector<uint8_t> b(4 + n);
    b[0] = type;
    b[1] = uint8_t(n);
    b[2] = uint8_t(n >> 8);
    b[3] = uint8_t(n >> 16);
    std::copy(body.begin(), body.end(), b.begin() + 4);
    return b;
}

std::vector<uint8_t> samples(size_t n, uint8_t first = 1) {
    std::vector<uint8_t> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = uint8_t(first + i);
    return s;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<uint8_t> sound(uint8_t tc, std::vector<uint8_t> s, uint8_t packing = 0) {
    s.insert(s.begin(), {tc, packing});
    return block(1, s);
}

TEST_F(CtVoiceTest, DecodesBlocks) {
    auto ten = samples(10);
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        std::vector<uint8_t> want;  // empty: nothing decodes
        uint32_t rate;
    } cases[] = {
        {"TC A6h", concat({sound(0xA6, ten), {0}}), ten, 11111},
        {"TC 83h", concat({sound(0x83, ten), {0}}), ten, 8000},
        {"sound, silence, end", concat({sound(0x83, samples(100)), block(3, {49, 0, 0x83}), {0}}),
         concat({samples(100), std::vector<uint8_t>(50, 0x80)}), 8000},
        {"only the first time constant counts", concat({block(3, {1, 0, 0xA6}), sound(0x83, ten), {0}}),
         concat({{0x80, 0x80}, ten}), 11111},
        {"continuation without a rate", concat({block(2, ten), {0}}), ten, 8000},
        {"repeat 2 plays three times", concat({block(6, {2, 0}), block(2, ten), block(7, {}), {0}}),
         concat({ten, ten, ten}), 8000},
        {"repeat FFFFh plays once", concat({block(6, {0xFF, 0xFF}), block(2, ten), block(7, {}), {0}}), ten, 8000},
        {"a second repeat start replaces the first",
         concat({block(6, {5, 0}), block(2, {1}), block(6, {1, 0}), block(2, {2}), block(7, {}), {0}}),
         {1, 2, 2},
         8000},
        {"other packing is skipped", concat({sound(0x83, ten, 1), {0}}), {}, 0},
        {"unknown blocks are skipped", concat({block(5, {'h', 'i', 0}), block(2, ten), {0}}), ten, 8000},
        {"immediate end", {0}, {}, 0},
        // Malformed: too short for its type ends the data there.
        {"short sound block", concat({block(2, ten), block(1, {0x83}), block(2, ten), {0}}), ten, 8000},
        {"short silence block", concat({block(2, ten), block(3, {4, 0}), block(2, ten), {0}}), ten, 8000},
        {"short repeat block", concat({block(2, ten), block(6, {2}), block(2, ten), {0}}), ten, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        guest_mem_clear();
        put_bytes(linear(DATA_SEG, 0x10), c.data);
        VocClip clip = voc_decode(DATA_SEG, 0x10);
        std::vector<uint8_t> got(clip.bytes, clip.bytes + clip.size);
        std::free(clip.bytes);
        EXPECT_EQ(got, c.want);
        if (!c.want.empty()) {
            EXPECT_EQ(clip.rate, c.rate);
        }
    }
}

TEST_F(CtVoiceTest, DecodingStaysInsideGuestMemory) {
    // Blocks whose header or body would reach past the end of guest
    // memory end the data with what came before.
    const uint32_t end = GUEST_MEM_SIZE;
    // The first block starts at the highest paragraph a segment:offset
    // reaches (FFFF:FFF0); its size puts the next block's header where
    // each case needs it.
    const uint32_t at = 0xFFFF0 + 0xFFF0;
    struct Case {
        const char* name;
        uint32_t first_samples;
        std::vector<uint8_t> next;
    } cases[] = {
        {"body past the end", 10, {2, 0xFF, 0xFF, 0x00}},
        {"header cut by the end", end - at - 6, {2, 5}},
        {"type byte is the last byte", end - at - 5, {2}},
        {"block ends exactly at the end", end - at - 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        guest_mem_clear();
        put_bytes(at, concat({block(2, samples(c.first_samples)), c.next}));
        VocClip clip = voc_decode(0xFFFF, 0xFFF0);
        EXPECT_EQ(clip.size, c.first_samples);
        std::free(clip.bytes);
    }
    // The segment:offset is linear, crossing 64 KiB without wrapping.
    guest_mem_clear();
    put_bytes(0x1FFFC, concat({block(2, samples(10)), {0}}));
    VocClip clip = voc_decode(0x1000, 0xFFFC);
    EXPECT_EQ(clip.size, 10u);
    std::free(clip.bytes);
}

TEST_F(CtVoiceTest, DecodedClipsAreCapped) {
    // A 64 KiB block repeated 65,534 times would be 4 GiB.
    std::vector<uint8_t> big(0xFFFF, 0x99);
    put_bytes(linear(DATA_SEG, 0), concat({block(6, {0xFE, 0xFF}), block(2, big), block(7, {}), {0}}));
    VocClip clip = voc_decode(DATA_SEG, 0);
    EXPECT_EQ(clip.size, VOC_DECODE_CAP);
    EXPECT_EQ(clip.bytes[VOC_DECODE_CAP - 1], 0x99);
    std::free(clip.bytes);
}

TEST_F(CtVoiceTest, DriverFunctions) {
    struct Case {
        uint16_t function;
        uint16_t ax_in, ax_out;
    } cases[] = {
        {0, 0x1234, 0x0202},  {1, 0x0220, 0},      {2, 7, 0},           {3, 0x5555, 0},  {4, 0x0001, 0x0001},
        {7, 0x5555, 1},       {8, 0x4321, 0x4321}, {9, 0x4321, 0x4321}, {10, 0x5555, 0}, {11, 0x5555, 0},
        {12, 0x4321, 0x4321},
    };
    for (const Case& c : cases) {
        cpu.AX = c.ax_in;
        EXPECT_EQ(driver(c.function), c.ax_out) << "function " << c.function;
    }
    testing::internal::CaptureStderr();
    cpu.AX = 0;
    EXPECT_EQ(driver(13), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ctvoice: unknown function 13\n");
}

TEST_F(CtVoiceTest, StatusWordFollowsTheClip) {
    mem_write16(dgroup, gd::dg::ctv_status, 0x7777);
    cpu.AX = 0x4444;
    register_status_word();
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(cpu.AX, 0x4444);

    put_bytes(linear(DATA_SEG, 0), concat({sound(0x83, std::vector<uint8_t>(800, 0xC0)), {0}}));  // 0.1 s
    play_blocks_at(DATA_SEG, 0);
    EXPECT_EQ(status(), 0xFFFF);
    // Buffer by buffer: the word stays FFFFh while the mixer plays and
    // drops to 0 at the first poll after the clip's end.
    int buffers = 0;
    while (voice_busy()) {
        ctvoice_poll();
        ASSERT_EQ(status(), 0xFFFF);
        mix_frames(512);
        ASSERT_LT(++buffers, 100);
    }
    EXPECT_EQ(buffers, 9);  // 4,410 frames
    EXPECT_EQ(status(), 0xFFFF);
    uint32_t writes = guest_write_count;
    ctvoice_poll();
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(guest_write_count, writes + 2);

    // Stops: 8, 9 and 12 end the clip and the status at once.
    for (uint16_t stop : {8, 9, 12}) {
        play_blocks_at(DATA_SEG, 0);
        EXPECT_EQ(status(), 0xFFFF);
        driver(stop);
        EXPECT_EQ(status(), 0) << stop;
        mix_frames(512);
        EXPECT_EQ(voice_busy(), 0);
    }

    // Two clips without a stop: the second replaces the first and the
    // word stays FFFFh until it ends.
    put_bytes(linear(DATA_SEG, 0x1000), concat({sound(0x83, std::vector<uint8_t>(1600, 0x40)), {0}}));
    play_blocks_at(DATA_SEG, 0);
    play_blocks_at(DATA_SEG, 0x1000);
    Frames f = mix_frames(512);
    EXPECT_EQ(f[0], (0x40 - 128) * 128);
    mix_frames(44100 / 10 + 512);  // past the end of the first clip
    driver(0);                     // every call polls first
    EXPECT_EQ(status(), 0xFFFF);
    mix_frames(44100 / 10);
    driver(0);
    EXPECT_EQ(status(), 0);
}

TEST_F(CtVoiceTest, NothingDecodedLeavesTheStatusAlone) {
    register_status_word();
    put_bytes(linear(DATA_SEG, 0), concat({sound(0x83, samples(10), 1), {0}}));
    play_blocks_at(DATA_SEG, 0);
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(voice_busy(), 0);
    EXPECT_EQ(audio_get_stats().voice_clips, 0u);
}

TEST_F(CtVoiceTest, WithoutAStatusWordTheClipStillPlays) {
    put_bytes(linear(DATA_SEG, 0), concat({sound(0x83, samples(100, 0x90)), {0}}));
    uint32_t writes = guest_write_count;
    play_blocks_at(DATA_SEG, 0);
    EXPECT_EQ(guest_write_count, writes + 4) << "only the return address was pushed";
    EXPECT_EQ(voice_busy(), 1);
    Frames f = mix_frames(512);
    EXPECT_EQ(f[0], (0x90 - 128) * 128);
}

// A clip made by sox from a generated tone, played through the driver and
// measured in the mix: its pitch, its length and the rate it was written at.
TEST_F(CtVoiceTest, SoxVocFilePlaysAtItsRateAndLength) {
    TempDir dir;
    struct Case {
        int rate;  // a rate that a VOC time constant gives exactly
        double seconds, hz;
    } cases[] = {{8000, 0.5, 1000}, {10000, 0.25, 440}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        std::string wav = dir.file("tone.wav"), voc = dir.file("tone.voc");
        ASSERT_TRUE(run_tool("sox -n -r " + std::to_string(c.rate) + " -c 1 -b 8 -e unsigned-integer " + wav +
                             " synth " + std::to_string(c.seconds) + " sine " + std::to_string(c.hz) + " vol 0.5"));
        ASSERT_TRUE(run_tool("sox " + wav + " -t voc " + voc));
        std::vector<uint8_t> file = read_bytes(voc);
        ASSERT_GT(file.size(), 26u);
        ASSERT_EQ(std::string(file.begin(), file.begin() + 19), "Creative Voice File");
        uint16_t first_block = uint16_t(file[20] | file[21] << 8);
        guest_mem_clear();
        put_bytes(linear(DATA_SEG, 0), file);

        VocClip clip = voc_decode(DATA_SEG, first_block);
        EXPECT_EQ(clip.rate, uint32_t(c.rate));
        EXPECT_EQ(clip.size, uint32_t(c.rate * c.seconds));
        std::free(clip.bytes);

        ASSERT_EQ(audio_init(44100, false), 0);
        register_status_word();
        play_blocks_at(DATA_SEG, first_block);
        Frames f = mix_frames(44100 * 2 * c.seconds);
        auto left = channel(f, 0);
        size_t last = 0;
        for (size_t i = 0; i < left.size(); ++i)
            if (left[i] != 0) last = i;
        EXPECT_NEAR(double(last + 1) / 44100, c.seconds, 0.001);
        EXPECT_NEAR(pitch_hz(channel(f, 0, 0, last), 44100), c.hz, 1.0);
        ctvoice_poll();
        EXPECT_EQ(status(), 0);
    }
}

TEST_F(CtVoiceTest, SoundBlasterProbes) {
    struct Case {
        uint16_t off;
        uint16_t ax;
    } cases[] = {{0x01F4, 6}, {0x00E8, 7}, {0x036C, 0}};
    for (const Case& c : cases) {
        cpu.CF = 1;
        uint16_t sp = cpu.SP;
        call_guest(&cpu, 0x159E, c.off);
        EXPECT_EQ(cpu.AX, c.ax);
        EXPECT_EQ(cpu.SP, sp);
    }
    EXPECT_EQ(cpu.CF, 0);
    EXPECT_EQ(mem_read16(dgroup, gd::dg::sb_irq), 7);
    EXPECT_EQ(mem_read8(dgroup, gd::dg::sb_irq_byte), 7);
    EXPECT_EQ(mem_read8(dgroup, gd::dg::sb_irq_byte + 1), 0) << "one byte at 10ECh";
}

}  // namespace
