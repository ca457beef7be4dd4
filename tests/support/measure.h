// Measurements on mixed stereo frames: pitch from interpolated zero
// crossings, level as RMS, and helpers that render the mixer's output.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/audio/audio.h"
#include "runtime/audio/opl.h"
#include "support/files.h"
#include "support/machine.h"
#include "support/processes.h"

using Frames = std::vector<int16_t>;  // interleaved stereo

inline Frames mix_frames(int frames) {
    Frames out(size_t(frames) * 2);
    // In buffers of the device's size, as a capture renders them.
    for (int done = 0; done < frames; done += 512) audio_mix(out.data() + 2 * done, std::min(512, frames - done));
    return out;
}

inline std::vector<double> channel(const Frames& f, int ch, size_t from = 0, size_t to = SIZE_MAX) {
    std::vector<double> v;
    for (size_t i = from; i < f.size() / 2 && i < to; ++i) v.push_back(f[2 * i + ch]);
    return v;
}

// Frequency from the first and last rising zero crossing, with the
// crossing times interpolated between samples. 0 when fewer than two.
inline double pitch_hz(const std::vector<double>& x, int rate) {
    double mean = 0;
    for (double s : x) mean += s;
    mean /= x.empty() ? 1 : double(x.size());
    double first = -1, last = -1;
    int cycles = -1;
    for (size_t i = 1; i < x.size(); ++i) {
        double a = x[i - 1] - mean, b = x[i] - mean;
        if (a < 0 && b >= 0) {
            double t = double(i - 1) + a / (a - b);
            if (first < 0) first = t;
            last = t;
            ++cycles;
        }
    }
    return cycles > 0 ? double(cycles) * rate / (last - first) : 0;
}

inline double rms(const std::vector<double>& x) {
    double sum = 0;
    for (double s : x) sum += s * s;
    return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

// Runs a shell command of test tools (sox, oggenc); true on success.
inline bool run_tool(const std::string& cmd) { return command_status(cmd + " >/dev/null 2>&1") == 0; }

// A pure tone on channel ch: the modulator is silent and the two
// operators are added, so the carrier's sine is heard alone. The release
// rate is slow enough to watch the decay.
inline std::vector<std::pair<uint16_t, uint8_t>> sine_patch(int ch) {
    static const uint8_t op1[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
    uint16_t m = op1[ch], c = uint16_t(op1[ch] + 3);
    return {{uint16_t(0x20 + m), 0x21}, {uint16_t(0x20 + c), 0x21}, {uint16_t(0x40 + m), 0x3F},
            {uint16_t(0x40 + c), 0x00}, {uint16_t(0x60 + m), 0xF0}, {uint16_t(0x60 + c), 0xF0},
            {uint16_t(0x80 + m), 0x0F}, {uint16_t(0x80 + c), 0x05}, {uint16_t(0xC0 + ch), 0x01}};
}

// F-number and block for a frequency (the chip runs at 49,716 Hz).
inline void key_on(int ch, double hz, std::vector<std::pair<uint16_t, uint8_t>>& w) {
    int block = 0, fnum = 0;
    while ((fnum = int(std::lround(hz * (1 << (20 - block)) / 49716.0))) > 1023) ++block;
    w.push_back({uint16_t(0xA0 + ch), uint8_t(fnum)});
    w.push_back({uint16_t(0xB0 + ch), uint8_t(0x20 | block << 2 | (fnum >> 8))});
}

inline void queue(const std::vector<std::pair<uint16_t, uint8_t>>& writes) {
    for (auto [reg, value] : writes) opl_queue_write(reg, value);
}

inline void play_fm_note(int ch, double hz) {
    auto w = sine_patch(ch);
    key_on(ch, hz, w);
    queue(w);
}
