// The settings file, two ways. The input as a file: read, written back and
// read again; the second read must give what was written. The input as
// values: its first 48 bytes the twelve numbers (in the file's order, four
// bytes each, lowest first), the rest the game folder up to the first NUL
// byte and the executable after it; a save of them followed by a load must
// give them back, or the save refused them, saying why in one line, and
// the file is as it was.
#include <fcntl.h>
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

// Saves, with what the save prints on stderr kept in `said`.
int save_saying(const Config* cfg, std::string* said) {
    static const int kept = open("stderr.txt", O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (kept < 0 || ftruncate(kept, 0) != 0 || lseek(kept, 0, SEEK_SET) != 0) std::abort();
    const int old = dup(2);
    dup2(kept, 2);
    const int result = config_save(cfg);
    dup2(old, 2);
    close(old);
    char text[512];
    const ssize_t n = pread(kept, text, sizeof text, 0);
    said->assign(text, n > 0 ? size_t(n) : 0);
    return result;
}

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// A save prints nothing, or one line on why it refused the names (once a
// reason after a load, so a second refusal may print nothing).
void check_said(const std::string& said) {
    const std::string start = "settings: vaktolbrin.ini not saved: ";
    if (said.empty() || (said.compare(0, start.size(), start) == 0 && said.find('\n') == said.size() - 1)) return;
    std::fprintf(stderr, "printed: [%s]\n", said.c_str());
    fail("a save printed something other than one line on why it refused");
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
    std::string said;
    if (save_saying(&first, &said) == 0) {
        config_load(&second);
        if (!same(first, second)) fail("settings changed through a save and a load");
    }
    check_said(said);

    Config values;
    config_defaults(&values);
    size_t at = 0;
    for (const ConfigNumberKey& k : CONFIG_NUMBER_KEYS) {
        uint32_t v = 0;
        for (int b = 0; b < 4; ++b, ++at) v |= uint32_t(at < size ? data[at] : 0) << (8 * b);
        values.*k.field = int32_t(v);
    }
    at = take_name(data, size, at, values.game_dir);
    take_name(data, size, at, values.exe_path);
    const std::string before = file_bytes("vaktolbrin.ini");
    if (save_saying(&values, &said) == 0) {
        Config back;
        config_load(&back);
        if (!same(values, back)) fail("saved values read back changed");
    } else if (file_bytes("vaktolbrin.ini") != before) {
        fail("a refused save changed the file");
    }
    check_said(said);
    return 0;
}
