// The settings file, two ways. The input as a file: read, written back and
// read again; the second read must give what was written. The input as
// values: its first 48 bytes the twelve numbers, the rest the game folder
// up to the first NUL byte and the executable after it; a save of them
// followed by a load must give them back, or the save refused them and the
// file is as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_machine.h"
#include "launcher/settings.h"

namespace {

bool same(const Config& a, const Config& b) {
    return !std::strcmp(a.game_dir, b.game_dir) && !std::strcmp(a.exe_path, b.exe_path) &&
           std::memcmp(&a.scale, &b.scale, sizeof a - offsetof(Config, scale)) == 0;
}

std::string file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A name of the record from input bytes up to a NUL byte or the end, at most
// as many as the record holds (one past the longest usable name).
size_t take_name(const uint8_t* data, size_t size, size_t at, char (&name)[sizeof Config::game_dir]) {
    size_t n = 0;
    while (at < size && data[at] != 0 && n < sizeof name - 1) name[n++] = char(data[at++]);
    name[n] = 0;
    while (at < size && data[at] != 0) ++at;  // the rest of a longer name
    return at < size ? at + 1 : at;
}

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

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
    if (config_save(&first) == 0) {
        config_load(&second);
        if (!same(first, second)) fail("settings changed through a save and a load");
    }

    Config values;
    config_defaults(&values);
    int32_t* numbers[] = {&values.scale,         &values.aspect_4_3,       &values.fullscreen, &values.sfx_mode,
                          &values.autofire,      &values.infinite_shields, &values.language,   &values.music_type,
                          &values.volume_master, &values.volume_music,     &values.volume_sfx, &values.volume_voice};
    size_t at = 0;
    for (int32_t* number : numbers) {
        uint32_t v = 0;
        for (int b = 0; b < 4; ++b, ++at) v |= uint32_t(at < size ? data[at] : 0) << (8 * b);
        *number = int32_t(v);
    }
    at = take_name(data, size, at, values.game_dir);
    take_name(data, size, at, values.exe_path);
    const std::string before = file_bytes("vaktolbrin.ini");
    if (config_save(&values) == 0) {
        Config back;
        config_load(&back);
        if (!same(values, back)) fail("saved values read back changed");
    } else if (file_bytes("vaktolbrin.ini") != before) {
        fail("a refused save changed the file");
    }
    return 0;
}
