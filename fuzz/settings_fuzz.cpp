// The settings file: read, written back and read again; the second read
// must give what was written.
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_machine.h"
#include "launcher/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool in_folder = false;
    if (!in_folder) {
        unsetenv("APPDATA");
        if (chdir(fuzz_game_dir().c_str()) != 0) std::abort();
        in_folder = true;
    }
    fuzz_write("vaktolbrin.ini", data, size);
    Config first, second;
    config_load(&first);
    if (config_save(&first) != 0) return 0;
    config_load(&second);
    const bool same = !std::strcmp(first.game_dir, second.game_dir) && !std::strcmp(first.exe_path, second.exe_path) &&
                      std::memcmp(&first.scale, &second.scale, sizeof first - offsetof(Config, scale)) == 0;
    if (!same) {
        std::fprintf(stderr, "settings changed through a save and a load\n");
        std::abort();
    }
    return 0;
}
