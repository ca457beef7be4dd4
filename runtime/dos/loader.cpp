#include "runtime/dos/loader.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/builtin_image.h"
#include "image/game_data.h"
#include "runtime/calls/calls.h"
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
    FILE* f = std::fopen(path, "rb");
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

int bad_header(const char* path, uint8_t* buf) {
    std::fprintf(stderr, "%s: bad header\n", path);
    std::free(buf);
    return -1;
}

}  // namespace

bool exe_candidate(const char* path) {
    if (!regular_within_limit(path)) return false;
    FILE* f = std::fopen(path, "rb");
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
    uint8_t* buf = path ? read_candidate(path, &file_size) : nullptr;
    if (buf) {
        // Every field read below lies in the first 0x1A bytes, well inside
        // a file of at least EXE_MIN_BYTES.
        uint32_t last = le16(buf + 0x02), pages = le16(buf + 0x04), relocs = le16(buf + 0x06);
        uint32_t size = pages * 512 - (last == 0 ? 0 : 512 - last);
        if (size > file_size) return bad_header(path, buf);
        uint32_t header = uint32_t(le16(buf + 0x08)) * 16;
        if (header > size) return bad_header(path, buf);
        uint32_t reloc_table = le16(buf + 0x18);
        if (uint64_t(reloc_table) + 4ull * relocs > file_size) return bad_header(path, buf);
        uint32_t module = size - header;
        if (uint64_t(load) * 16 + module > VGA_WINDOW_BASE) {
            std::fprintf(stderr, "%s: image too large\n", path);
            std::free(buf);
            return -1;
        }
        std::memcpy(guest_mem + linear(load, 0), buf + header, module);
        for (uint32_t i = 0; i < relocs; ++i) {
            const uint8_t* entry = buf + reloc_table + 4 * i;
            uint32_t target = uint32_t(uint16_t(le16(entry + 2) + load)) * 16 + le16(entry);
            uint16_t word = uint16_t(guest_mem[target] | guest_mem[target + 1] << 8);
            word = uint16_t(word + load);
            guest_mem[target] = uint8_t(word);
            guest_mem[target + 1] = uint8_t(word >> 8);
        }
        write_psp(psp, tail);
        if (info) {
            uint16_t min_extra = le16(buf + 0x0A);
            *info = ExeInfo{psp,
                            load,
                            uint16_t(le16(buf + 0x16) + load),
                            le16(buf + 0x14),
                            uint16_t(le16(buf + 0x0E) + load),
                            le16(buf + 0x10),
                            module,
                            uint16_t(relocs),
                            uint16_t(((module + 15) >> 4) + min_extra + load),
                            0};
        }
        std::free(buf);
        return 0;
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
