// How long the launcher's full redraw takes (the window redraws every pass,
// at most every 16 ms), and how long a whole recording takes.
#include "launcher/launcher.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "launcher/screen.h"

int main() {
    using clock = std::chrono::steady_clock;
    std::vector<uint32_t> pic(size_t(LAUNCHER_W) * LAUNCHER_H);
    LauncherStar stars[LAUNCHER_STARS];
    launcher_init_stars(stars);
    Config cfg;
    config_defaults(&cfg);
    AssetStatus st{};
    st.all_required = 1;
    LauncherButton buttons[LAUNCHER_BUTTONS];
    int blink = 0;
    const int passes = 2000;
    auto t0 = clock::now();
    // The whole pass is timed: laying out the buttons, the hit test and the drawing. The point of
    // the hit test moves with i and wraps at 640 and 480, so pass 500 tests (500, 20) and the
    // passes don't all measure one pointer position.
    for (int i = 0; i < passes; ++i) {
        launcher_build_buttons(st, buttons);
        LauncherView view{&cfg, &st, buttons, launcher_hit(buttons, i % 640, i % 480), &blink, 40, stars};
        launcher_draw_screen(pic.data(), view);
    }
    double pass_us = std::chrono::duration<double, std::micro>(clock::now() - t0).count() / passes;
    std::printf("launcher drawing pass: %.1f us (budget of a pass: 16000 us)\n", pass_us);

    std::filesystem::path dir = std::filesystem::temp_directory_path() / "vak-bench-launcher";
    std::filesystem::create_directories(dir);
    // The clock restarts once the folder exists, and the time is taken before remove_all, so
    // neither making the folder nor deleting the recorded files counts as recording time.
    t0 = clock::now();
    int result = launcher_record(dir.string().c_str(), nullptr);
    double record_ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
    std::filesystem::remove_all(dir);
    std::printf("launcher recording of 360 frames: %.0f ms (result %d)\n", record_ms, result);
    return 0;
}
