// Measurements on mixed stereo frames: pitch from interpolated zero
// crossings, level as RMS, and helpers that render the mixer's output.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/audio/audio.h"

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
    return cycles > 0 ? cycles * rate / (last - first) : 0;
}

inline double rms(const std::vector<double>& x) {
    double sum = 0;
    for (double s : x) sum += s * s;
    return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

// Runs a shell command of test tools (sox, oggenc); true on success.
inline bool run_tool(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> data;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) data.push_back(uint8_t(c));
        std::fclose(f);
    }
    return data;
}
