#include "runtime/dos/loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "image/builtin_image.h"
#include "image/game_data.h"
#include "runtime/calls/calls.h"
#include "runtime/host/host_file.h"
#include "runtime/memory/memory.h"

namespace {

// The built-in image: its C start-up entry (in the C library's segment)
// and the first paragraph past the program's memory.
constexpr uint16_t BUILTIN_ENTRY_IP = 0x001A;
constexpr uint16_t BUILTIN_FREE_REL = 0x30CD;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Whether path names a regular file of at most EXE_MAX_BYTES: checked
// before the file is opened, as opening a device or a pipe may block.
bool regular_within_limit(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= EXE_MAX_BYTES;
}

// Reads the whole file when it is a candidate MZ executable; null otherwise.
uint8_t* read_candidate(const char* path, size_t* size_out) {
    if (!regular_within_limit(path)) return nullptr;
    FILE* f = host_file_read(path);
    if (!f) return nullptr;
    uint8_t* buf = nullptr;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size >= EXE_MIN_BYTES && size <= EXE_MAX_BYTES && std::fseek(f, 0, SEEK_SET) == 0) {
        buf = static_cast<uint8_t*>(std::malloc(size_t(size)));
        if (buf && (std::fread(buf, 1, size_t(size), f) != size_t(size) || buf[0] != 'M' || buf[1] != 'Z')) {
            std::free(buf);
            buf = nullptr;
        }
    }
    std::fclose(f);
    *size_out = size_t(size);
    return buf;
}

// Where a file's load module and relocation table lie.
struct Module {
    uint32_t header, bytes, relocs, reloc_table;
};

// The module of the file read into buf; false for a broken or oversized
// file ("%s: bad header", "%s: image too large").
bool find_module(const uint8_t* buf, size_t file_size, uint16_t load, const char* path, Module* m) {
    // Every field read below lies in the first 0x1A bytes, well inside a
    // file of at least EXE_MIN_BYTES.
    const uint32_t last = le16(buf + 0x02), pages = le16(buf + 0x04);
    const uint32_t size = pages * 512 - (last == 0 ? 0 : 512 - last);
    m->header = uint32_t(le16(buf + 0x08)) * 16;
    m->relocs = le16(buf + 0x06);
    m->reloc_table = le16(buf + 0x18);
    if (size > file_size || m->header > size || uint64_t(m->reloc_table) + 4ull * m->relocs > file_size) {
        std::fprintf(stderr, "%s: bad header\n", path);
        return false;
    }
    m->bytes = size - m->header;
    if (uint64_t(load) * 16 + m->bytes > VGA_WINDOW_BASE) {
        std::fprintf(stderr, "%s: image too large\n", path);
        return false;
    }
    return true;
}

// The linear address of relocation i's word.
uint32_t reloc_target(const uint8_t* buf, const Module& m, uint32_t i, uint16_t load) {
    const uint8_t* entry = buf + m.reloc_table + 4 * i;
    return uint32_t(uint16_t(le16(entry + 2) + load)) * 16 + le16(entry);
}

// The text of `texts` (NUL-separated) that holds byte i of it.
std::string_view text_at(std::string_view texts, size_t i) {
    const size_t start = texts.rfind('\0', i == 0 ? 0 : i - 1);
    const size_t from = start == std::string_view::npos || i == 0 ? 0 : start + 1;
    return texts.substr(from, std::min(texts.find('\0', from), texts.size()) - from);
}

// The first of the program's texts that a relocation of the file falls
// on; empty when none does. The program's texts are never relocated, so a
// file whose relocations change one is not the program.
std::string_view relocated_anchor(const uint8_t* buf, const Module& m, uint16_t load) {
    const int64_t base = linear(load, 0);
    for (uint32_t i = 0; i < m.relocs; ++i) {
        const int64_t word = int64_t(reloc_target(buf, m, i, load)) - base;  // its two bytes: word, word + 1
        for (const gd::DgroupTexts& anchor : gd::executable_anchors) {
            const int64_t start = gd::DGROUP_IMAGE + anchor.off, end = start + int64_t(anchor.texts.size()) + 1;
            if (word + 1 < start || word >= end) continue;
            const size_t first = size_t(std::max(word, start) - start);
            return text_at(anchor.texts, std::min(first, anchor.texts.size() - 1));
        }
    }
    return {};
}

// The first of the program's texts that the image, read byte by byte, lacks
// at its place; empty when it holds them all.
template <typename ByteAt>
std::string_view missing_anchor(ByteAt byte_at, uint32_t bytes) {
    for (const gd::DgroupTexts& anchor : gd::executable_anchors) {
        uint32_t at = gd::DGROUP_IMAGE + anchor.off;
        for (size_t from = 0; from <= anchor.texts.size();) {
            const size_t nul = std::min(anchor.texts.find('\0', from), anchor.texts.size());
            const std::string_view text = anchor.texts.substr(from, nul - from);
            if (uint64_t(at) + text.size() + 1 > bytes || byte_at(uint32_t(at + text.size())) != 0) return text;
            for (size_t k = 0; k < text.size(); ++k)
                if (byte_at(uint32_t(at + k)) != uint8_t(text[k])) return text;
            at += uint32_t(text.size() + 1);
            from = nul + 1;
        }
    }
    return {};
}

constexpr int FILE_PASSED_OVER = 1;

// Loads the file read into buf: 0 when guest memory holds its program, -1
// for a broken or oversized file, FILE_PASSED_OVER (memory untouched) for
// a file that is not the program, which one line names.
int take_file(const uint8_t* buf, size_t file_size, const char* path, uint16_t load, const char* tail, ExeInfo* info) {
    Module m;
    if (!find_module(buf, file_size, load, path, &m)) return -1;
    // The program's texts, where it reads them, left as they are by the
    // relocations.
    const uint8_t* module = buf + m.header;
    std::string_view missing = missing_anchor([module](uint32_t i) { return module[i]; }, m.bytes);
    if (missing.empty()) missing = relocated_anchor(buf, m, load);
    if (!missing.empty()) {
        std::fprintf(stderr,
                     "%s: not the game's executable (no \"%.*s\" in its data segment); running the built-in image\n",
                     path, int(missing.size()), missing.data());
        return FILE_PASSED_OVER;
    }
    std::memcpy(guest_mem + linear(load, 0), buf + m.header, m.bytes);
    for (uint32_t i = 0; i < m.relocs; ++i) {
        const uint32_t target = reloc_target(buf, m, i, load);
        const uint16_t word = uint16_t((guest_mem[target] | guest_mem[target + 1] << 8) + load);
        guest_mem[target] = uint8_t(word);
        guest_mem[target + 1] = uint8_t(word >> 8);
    }
    const uint16_t psp = uint16_t(load - 0x10);
    write_psp(psp, tail);
    if (info)
        *info = ExeInfo{psp,
                        load,
                        uint16_t(le16(buf + 0x16) + load),
                        le16(buf + 0x14),
                        uint16_t(le16(buf + 0x0E) + load),
                        le16(buf + 0x10),
                        m.bytes,
                        le16(buf + 0x06),
                        uint16_t(((m.bytes + 15) >> 4) + le16(buf + 0x0A) + load),
                        0};
    return 0;
}

}  // namespace

std::string_view exe_missing_anchor(const uint8_t* image, uint32_t bytes) {
    return missing_anchor([image](uint32_t i) { return image[i]; }, bytes);
}

bool exe_candidate(const char* path) {
    if (!regular_within_limit(path)) return false;
    FILE* f = host_file_read(path);
    if (f) std::fclose(f);
    return f != nullptr;
}

void write_psp(uint16_t psp, const char* tail) {
    uint8_t* p = guest_mem + linear(psp, 0);
    std::memset(p + 1, 0, 255);
    p[0] = 0xCD;
    p[1] = 0x20;
    p[2] = 0x00;
    p[3] = 0xA0;
    size_t n = tail ? std::strlen(tail) : 0;
    if (n > 126) n = 126;
    p[0x80] = uint8_t(n);
    if (n) std::memcpy(p + 0x81, tail, n);
    p[0x81 + n] = 0x0D;
}

int exe_load(const char* path, uint16_t load, const char* tail, ExeInfo* info) {
    load_segment = load;
    const uint16_t psp = uint16_t(load - 0x10);
    size_t file_size = 0;
    if (uint8_t* buf = path ? read_candidate(path, &file_size) : nullptr) {
        const int taken = take_file(buf, file_size, path, load, tail, info);
        std::free(buf);
        if (taken != FILE_PASSED_OVER) return taken;
    }
    if (uint64_t(load) * 16 + BUILTIN_IMAGE_BYTES <= GUEST_MEM_SIZE)
        std::memcpy(guest_mem + linear(load, 0), builtin_image(), BUILTIN_IMAGE_BYTES);
    write_psp(psp, tail);
    if (info)
        *info = ExeInfo{psp,
                        load,
                        uint16_t(load + gd::CLIB_REL),
                        BUILTIN_ENTRY_IP,
                        uint16_t(load + gd::DGROUP_REL),
                        gd::DGROUP_STACK_TOP,
                        BUILTIN_IMAGE_BYTES,
                        0,
                        uint16_t(load + BUILTIN_FREE_REL),
                        1};
    return 0;
}
