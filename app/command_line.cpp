/*
 * Walks argv once from left to right and sorts the settings into the host's run options and the
 * program's own choices. An option that takes a value consumes the next argument itself, so the
 * loop does not examine that value again. A bad value ends the process here, while an unknown
 * argument leaves the status to the caller. CommandLine's own strings point into argv, which must
 * outlive it.
 */
#include "app/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The ranges of the numeric options: a time limit of 0 means none, a frame
// rate of 0 the default rate, a scale of 0 the default scale.
constexpr double SECONDS_MAX = 1e9, RECORD_FPS_MAX = 1000, SCALE_MIN = 0, SCALE_MAX = 16;

// Used as a printf format with one %s for the program's name, so a literal percent sign added here
// must be doubled.
const char* const USAGE =
    "usage: %s [--game DIR] [--exe FILE] [--args \" a v\"] [--scale N] [--verbose]\n"
    "       [--headless] [--seconds S] [--keys \"T:KEY,...\"] [--shots \"T:f.ppm,...\"]\n"
    "       [--record-frames DIR] [--record-fps FPS] [--record-launcher DIR] [--wav f.wav]\n"
    "       [--no-launcher] [--trace-calls FILE]\n";

}  // namespace

void print_usage(const char* program) { std::fprintf(stderr, USAGE, program); }

bool parse_command_line(int argc, char** argv, CommandLine& line) {
    HostOptions& options = line.options;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Moves i through the reference capture, so the loop's own ++i then steps past the value.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a);
                std::exit(2);
            }
            return argv[++i];
        };
        // A number within [lo, hi]; anything else ends the process like a
        // missing value.
        auto number = [&](double lo, double hi) -> double {
            const char* text = value();
            char* end = nullptr;
            // strtod sets errno on overflow but does not clear it on success, so an old ERANGE
            // would refuse a good number.
            errno = 0;
            const double v = std::strtod(text, &end);
            // Refuses text without a number, trailing characters as in "5x", and NaN, which fails
            // both comparisons and so passes the negated test.
            if (end == text || *end || errno == ERANGE || !(v >= lo && v <= hi)) {
                std::fprintf(stderr, "%s needs a number from %g to %g, not \"%s\"\n", a, lo, hi, text);
                print_usage(argv[0]);
                std::exit(2);
            }
            return v;
        };
        // The scale is cut to a whole number: 2.9 gives 2, and 0.5 gives 0, the default.
        // line.scale holds a second copy because a run through the launcher replaces options.scale
        // with the launcher's setting.
        if (!std::strcmp(a, "--game"))
            line.game = value();
        else if (!std::strcmp(a, "--exe"))
            line.exe = value();
        else if (!std::strcmp(a, "--args"))
            line.args = value();
        else if (!std::strcmp(a, "--scale"))
            options.scale = line.scale = int(number(SCALE_MIN, SCALE_MAX));
        else if (!std::strcmp(a, "--no-launcher"))
            line.no_launcher = true;
        else if (!std::strcmp(a, "--record-launcher"))
            line.record_launcher = value();
        else if (!std::strcmp(a, "--headless"))
            options.headless = 1;
        else if (!std::strcmp(a, "--seconds"))
            options.seconds = number(0, SECONDS_MAX);
        else if (!std::strcmp(a, "--keys"))
            options.keys_spec = value();
        else if (!std::strcmp(a, "--shots"))
            options.shots_spec = value();
        else if (!std::strcmp(a, "--record-frames"))
            options.record_frames_dir = value();
        else if (!std::strcmp(a, "--record-fps"))
            options.record_fps = number(0, RECORD_FPS_MAX);
        else if (!std::strcmp(a, "--wav"))
            options.wav_path = value();
        else if (!std::strcmp(a, "--verbose"))
            options.verbose = 1;
        else if (!std::strcmp(a, "--trace-calls"))
            line.trace = value();
        else {
            std::fprintf(stderr, "unknown %s \"%s\"\n", a[0] == '-' ? "option" : "argument", a);
            return false;
        }
    }
    return true;
}
