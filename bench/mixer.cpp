// Mixer speed: microseconds per 512-frame buffer for the FM chip alone,
// FM with a voice clip, and an arranged track (Ogg through oggenc when it
// is installed, and WAV) in place of the FM output, at the output rate and
// at 48,000 Hz (resampled).
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/audio/arranged.h"
#include "runtime/audio/audio.h"
#include "runtime/audio/opl.h"

namespace {

// 2000 buffers of 512 frames are 1,024,000 frames, about 23 seconds of sound at 44,100 Hz.
constexpr int BUFFERS = 2000;

// Keys on all nine two-operator channels of the OPL chip. Both operators have the sustain bit set
// (0x20 in registers 0x20 and up), so a note holds at its sustain level until key-off, and the
// channels still sound at the end of a long measurement.
void all_channels_playing() {
    static const uint8_t op1[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
    for (int ch = 0; ch < 9; ++ch) {
        // The second operator of a channel lies three registers after the first: channel 3 uses
        // offsets 0x08 and 0x0B. The 0xB0 write carries the key-on bit and stands last, so the
        // note starts with its envelope, level and frequency already set.
        uint16_t m = op1[ch], c = uint16_t(m + 3);
        for (auto [reg, v] :
             std::initializer_list<std::pair<uint16_t, uint8_t>>{{uint16_t(0x20 + m), 0x21},
                                                                 {uint16_t(0x20 + c), 0x21},
                                                                 {uint16_t(0x40 + m), 0x10},
                                                                 {uint16_t(0x40 + c), 0x00},
                                                                 {uint16_t(0x60 + m), 0xF2},
                                                                 {uint16_t(0x60 + c), 0xF2},
                                                                 {uint16_t(0x80 + m), 0x24},
                                                                 {uint16_t(0x80 + c), 0x24},
                                                                 {uint16_t(0xC0 + ch), 0x06},
                                                                 {uint16_t(0xA0 + ch), uint8_t(0x40 + 9 * ch)},
                                                                 {uint16_t(0xB0 + ch), 0x31}})
            opl_queue_write(reg, v);
    }
}

// Averages over BUFFERS calls, with the first mix left out of the timing. At 44,100 Hz a buffer
// lasts about 11,610 us, so a result of 116.1 us prints as 1.00% of real time.
double us_per_buffer(const char* name) {
    std::vector<int16_t> out(512 * 2);
    audio_mix(out.data(), 512);  // warm up
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < BUFFERS; ++i) audio_mix(out.data(), 512);
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / BUFFERS;
    std::printf("%-28s %8.1f us per 512 frames (%.2f%% of real time)\n", name, us, us / (512e6 / 44100) * 100);
    return us;
}

// A 2-second stereo sine as a 16-bit WAV file.
void write_wav(const std::string& path, uint32_t rate) {
    const uint32_t frames = 2 * rate;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    // The values go out in the byte order of the host, which matches the little-endian WAV format
    // on a little-endian machine.
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fputs("RIFF", f);
    // A frame is two 16-bit samples, 4 bytes. At 44,100 Hz the data is 88,200 * 4 = 352,800 bytes,
    // and the RIFF size adds the 36 header bytes that follow the size field itself.
    u32(36 + frames * 4);
    std::fputs("WAVEfmt ", f);
    u32(16), u16(1), u16(2), u32(rate), u32(rate * 4), u16(4), u16(16);
    std::fputs("data", f);
    u32(frames * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        int16_t s = int16_t(12000 * std::sin(2 * M_PI * 440 * i / double(rate)));
        u16(uint16_t(s)), u16(uint16_t(s));
    }
    std::fclose(f);
}

}  // namespace

int main() {
    audio_init(44100, false);
    all_channels_playing();
    us_per_buffer("FM, nine channels");

    // 60 seconds of unsigned 8-bit samples around the midpoint 128, longer than the 23 seconds
    // measured, so the clip does not run out during the timing.
    std::vector<uint8_t> clip(22050 * 60);
    for (size_t i = 0; i < clip.size(); ++i) clip[i] = uint8_t(128 + 100 * std::sin(i * 0.1));
    voice_play(clip.data(), uint32_t(clip.size()), 22050);
    us_per_buffer("FM and a voice clip");
    voice_stop();

    char tmpl[] = "/tmp/vak-bench-XXXXXX";
    // mkdtemp fills in the X characters in place, so tmpl has to be a writable array; rmdir uses
    // the same array at the end.
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    const char* folders[] = {dir.c_str()};
    arranged_set_folders(folders, 1);
    arranged_enable(1);
    for (uint32_t rate : {44100u, 48000u}) {
        const std::string khz = rate == 44100 ? "44.1 kHz" : "48 kHz";
        const std::string wav = dir + "/track" + std::to_string(rate) + ".wav", ogg = dir + "/track.ogg";
        write_wav(wav, rate);
        // The track is opened only when the command returned 0, so a missing encoder leads to the
        // message and not to a measurement.
        if (std::system(("oggenc -Q -o " + ogg + " " + wav + " >/dev/null 2>&1").c_str()) == 0 &&
            arranged_open(ogg.c_str()))
            us_per_buffer(("arranged Ogg track, " + khz).c_str());
        else
            std::printf("arranged Ogg track: oggenc not available\n");
        if (arranged_open(wav.c_str())) us_per_buffer(("arranged WAV track, " + khz).c_str());
        arranged_stop();
        // Both files go before the next rate, and so before the rmdir at the end, which removes
        // only an empty folder.
        std::remove(ogg.c_str());
        std::remove(wav.c_str());
    }
    arranged_shutdown();
    rmdir(tmpl);
    return 0;
}
