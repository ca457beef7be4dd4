#include "launcher/settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/installation.h"
#include "runtime/host/host_file.h"

#ifdef _WIN32
#include <direct.h>
#endif

namespace {

constexpr const char* FILE_NAME = "vaktolbrin.ini";

void make_folder(const char* path) {
#ifdef _WIN32
    _mkdir(path);
#else
    mkdir(path, 0755);
#endif
}

// The settings file's links and the file itself are trusted only where no
// other user could have put them there (see HostLinks for why the file
// too, unlike SCORE.DAT).
constexpr HostLinks LINKS = HostLinks::TRUSTED_FILE;

// Whether the file opens with that mode; never waits on a FIFO or a device
// (they do not open), and never goes through a link, nor opens a file,
// that another user may have put there.
bool opens(const char* path, const char* mode) {
    HostFile file;
    if (!host_file_open(&file, path, mode, LINKS)) return false;
    host_file_close(&file);
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_trailing(char c) { return is_blank(c) || c == '\r' || c == '\n'; }

// One line of the file: the key before its first "=" and the value after
// it, each without its leading blanks and trailing blanks, read whole
// whatever the line's length. Only what can matter is kept: a key longer
// than any known one is kept as too long to match, and a value as its
// first VALUE_CHARS characters: the longest usable name between quotes,
// and past that one character more than any usable name holds.
constexpr size_t KEY_CHARS = 32, VALUE_CHARS = CONFIG_PATH_MAX + 2;
struct Line {
    bool has_sign = false;
    char key[KEY_CHARS + 1] = {};
    char value[VALUE_CHARS + 1] = {};
};
static_assert(sizeof Line::value == sizeof Config::game_dir + 1 && sizeof Config::game_dir == sizeof Config::exe_path);

// The part of a line on one side of the "=": `at` counts the characters
// after the leading blanks, `end` those up to the last one that is not a
// trailing blank (the key's first character always counts), which is
// `last`.
struct Part {
    char* text;
    size_t room;
    size_t at = 0, end = 0;
    bool keep_first;
    char last = 0;
    void add(char c) {
        if (at == 0 && is_blank(c)) return;
        if (at < room) text[at] = c;
        ++at;
        if (!is_trailing(c) || (keep_first && at == 1)) {
            end = at;
            last = c;
        }
    }
    // Ends the text; false when it was longer than the room it has.
    bool finish() {
        text[end < room ? end : room] = 0;
        return end <= room;
    }
    // A value that begins and ends with a double quote (two characters at
    // least) is the text between them, kept up to one character more than
    // any usable name holds.
    void unquote() {
        if (end < 2 || text[0] != '"' || last != '"') return;
        size_t kept = end - 2;
        if (kept > room - 1) kept = room - 1;
        std::memmove(text, text + 1, kept);
        text[kept] = 0;
    }
};

// Reads the next line; false at the end of the file. A NUL byte ends the
// line's text as it ends a C string (the rest of the line is skipped).
bool read_line(FILE* f, Line* line) {
    int c = std::getc(f);
    if (c == EOF) return false;
    *line = Line{};
    Part key{line->key, KEY_CHARS, 0, 0, true};
    Part value{line->value, VALUE_CHARS, 0, 0, false};
    bool ended = false;
    for (; c != EOF && c != '\n'; c = std::getc(f)) {
        if (ended || c == 0) {
            ended = true;
        } else if (line->has_sign) {
            value.add(char(c));
        } else if (c == '=') {
            line->has_sign = true;
        } else {
            key.add(char(c));
        }
    }
    if (!key.finish()) line->key[0] = 0;  // no key is that long
    value.finish();
    value.unquote();
    return true;
}

// A name into the record: one character past the longest usable name at
// most, which marks a longer one as too long.
void copy_name(char (&dst)[sizeof Config::game_dir], const char* value) {
    const size_t n = strnlen(value, sizeof dst - 1);
    std::memcpy(dst, value, n);
    dst[n] = 0;
}

void apply_line(Config* cfg, const Line& line) {
    if (!line.has_sign) return;
    const char* key = line.key;
    if (std::strcmp(key, "game_dir") == 0) {
        copy_name(cfg->game_dir, line.value);
    } else if (std::strcmp(key, "exe_path") == 0) {
        copy_name(cfg->exe_path, line.value);
    } else {
        for (const ConfigNumberKey& k : CONFIG_NUMBER_KEYS)
            if (std::strcmp(key, k.key) == 0) cfg->*k.field = std::atoi(line.value);
    }
}

}  // namespace

const char* config_default_game_dir() {
    const char* named = std::getenv("VAK_DEFAULT_GAME");
    return named && *named ? named : DEFAULT_GAME_DIR;
}

void config_defaults(Config* cfg) {
    std::memset(cfg, 0, sizeof *cfg);
    std::snprintf(cfg->game_dir, sizeof cfg->game_dir, "%s", config_default_game_dir());
    std::snprintf(cfg->exe_path, sizeof cfg->exe_path, "%s", DEFAULT_EXE_PATH);
    cfg->scale = 3;
    cfg->aspect_4_3 = 1;
    cfg->autofire = 1;
    cfg->volume_master = cfg->volume_music = cfg->volume_sfx = cfg->volume_voice = 100;
}

void config_path(char* out, size_t size) {
    if (size == 0) return;
    std::snprintf(out, size, "%s", FILE_NAME);
    // A FIFO or a device in the file's place stays the settings file, one
    // that neither reads nor is written over; so do a link that is not
    // followed (nothing is created through it) and another user's file
    // that is not used.
    const char* appdata = std::getenv("APPDATA");
    if (host_file_not_regular(FILE_NAME) || opens(FILE_NAME, "r") || opens(FILE_NAME, "a") ||
        host_file_open_refused() || !appdata)
        return;
    char folder[512];
    const int n = std::snprintf(folder, sizeof folder, "%s/VakTolbrin", appdata);
    if (n < 0 || size_t(n) >= sizeof folder || size_t(n) + 1 + std::strlen(FILE_NAME) >= size)
        return;  // a folder name that does not fit is not used cut
    make_folder(folder);
    host_path_join(out, size, folder, FILE_NAME);
}

bool config_name_too_long(const char* name) { return std::strlen(name) > CONFIG_PATH_MAX; }

namespace {

// What a save could not do is told once on stderr after each load (the
// launcher loads once a run): each name that cannot be written, and a
// failure until a save works again.
struct Told {
    bool line_break[2];
    bool too_long[2];
    bool refused;  // the load found a link or a file it does not trust, and said so
    char failure[256];
};
Told told;

// A name is written between double quotes when it begins or ends with a
// blank or a double quote, which the load would otherwise take away.
void write_name(FILE* fp, const char* key, const char* name) {
    const size_t n = std::strlen(name);
    const bool quoted = n > 0 && (is_blank(name[0]) || name[0] == '"' || is_blank(name[n - 1]) || name[n - 1] == '"');
    std::fprintf(fp, quoted ? "%s = \"%s\"\n" : "%s = %s\n", key, name);
}

// Why the names cannot be written whole, as a one-line message; false when
// they can, or when each reason they have has been told.
bool refusal(const Config* cfg, const char* file, char* out, size_t size) {
    const char* names[2] = {cfg->game_dir, cfg->exe_path};
    const char* what[2] = {"the game folder's name", "the executable's path"};
    for (int i = 0; i < 2; ++i) {
        if (std::strpbrk(names[i], "\r\n") && !told.line_break[i]) {
            told.line_break[i] = true;
            std::snprintf(out, size, "settings: %s not saved: %s holds a line break", file, what[i]);
            return true;
        }
        if (config_name_too_long(names[i]) && !told.too_long[i]) {
            told.too_long[i] = true;
            char why[64];
            host_path_too_long(0, CONFIG_PATH_MAX, why, sizeof why);
            std::snprintf(out, size, "settings: %s not saved: %s is %s", file, what[i], why);
            return true;
        }
    }
    return false;
}

// Whether a name can be written whole on its line: not too long, no line
// break.
bool name_can_be_saved(const char* name) { return !config_name_too_long(name) && !std::strpbrk(name, "\r\n"); }

int save_failed(const char* shown, const char* reason) {
    char line[sizeof told.failure];
    std::snprintf(line, sizeof line, "settings: cannot save %s: %s", shown, reason);
    if (std::strcmp(line, told.failure) != 0) {
        std::fprintf(stderr, "%s\n", line);
        std::snprintf(told.failure, sizeof told.failure, "%s", line);
    }
    return -1;
}

}  // namespace

int config_load(Config* cfg) {
    told = Told{};
    config_defaults(cfg);
    char path[512];
    config_path(path, sizeof path);
    HostFile file;
    if (!host_file_open(&file, path, "r", LINKS)) {
        // A link or a file that is not trusted is told once, for the load
        // and the saves.
        if (host_file_open_refused()) {
            char shown[96];
            host_path_shown(path, shown, sizeof shown);
            std::fprintf(stderr, "settings: %s neither read nor saved: %s\n", shown, host_file_open_error());
            told.refused = true;
        }
        return -1;
    }
    Line line;
    while (read_line(file.fp, &line)) apply_line(cfg, line);
    host_file_close(&file);
    return 0;
}

int config_save(const Config* cfg) {
    if (!name_can_be_saved(cfg->game_dir) || !name_can_be_saved(cfg->exe_path)) {
        char line[256];
        if (refusal(cfg, FILE_NAME, line, sizeof line)) std::fprintf(stderr, "%s\n", line);
        return -1;
    }
    char path[512], shown[96];
    config_path(path, sizeof path);
    host_path_shown(path, shown, sizeof shown);
    HostFile file;
    if (!host_file_open(&file, path, "w", LINKS))
        return host_file_open_refused() && told.refused ? -1 : save_failed(shown, host_file_open_error());
    const char* section = "game";  // the names' section
    std::fprintf(file.fp, "# Vak Tolbrin Recomp Configuration\n\n[%s]\n", section);
    write_name(file.fp, "game_dir", cfg->game_dir);
    write_name(file.fp, "exe_path", cfg->exe_path);
    for (const ConfigNumberKey& k : CONFIG_NUMBER_KEYS) {
        if (std::strcmp(k.section, section) != 0) std::fprintf(file.fp, "\n[%s]\n", k.section);
        section = k.section;
        std::fprintf(file.fp, "%s = %d\n", k.key, cfg->*k.field);
    }
    if (host_file_close(&file) != 0) return save_failed(shown, std::strerror(errno));
    told.failure[0] = 0;
    return 0;
}
