// The formatter behind the sprintf native: each conversion of the guest
// format is rebuilt as a host printf directive and handed, with its
// widened value, to the host's snprintf. Only d i u o x X c s and %% reach
// the host; anything else is reported and skipped.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/clib/clib.h"
#include "runtime/dos/dos.h"
#include "runtime/memory/memory.h"

namespace {

constexpr size_t FORMAT_MAX = 511;
// The longest directive fits: flags end by 8 characters, width digits by 16 and precision digits
// by 24, then l and the conversion letter make 26, plus the NUL.
constexpr size_t SPEC_MAX = 32;
constexpr size_t AREA_SIZE = 600;

// Walks up the guest's argument words, wrapping inside the segment. The conversions share one
// reader, so words must be taken in format order.
struct ArgReader {
    uint16_t seg, off;
    uint16_t word() {
        uint16_t v = mem_read16(seg, off);
        off = uint16_t(off + 2);
        return v;
    }
    uint32_t dword() {
        // The low word comes first in memory. It is read in its own statement because C++ does not
        // fix the order in which the operands of | are evaluated.
        uint32_t lo = word();
        return lo | uint32_t(word()) << 16;
    }
};

struct Spec {
    char text[SPEC_MAX];
    size_t len = 0;
    void add(char c) {
        if (len + 1 < SPEC_MAX) text[len++] = c, text[len] = 0;
    }
    void add_number(int16_t n) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%d", n);
        for (const char* p = digits; *p; ++p) add(*p);
    }
};

}  // namespace

int clib_sprintf_format(uint16_t buf_seg, uint16_t buf_off, uint16_t fmt_seg, uint16_t fmt_off, uint16_t arg_seg,
                        uint16_t arg_off) {
    char fmt[FORMAT_MAX + 1];
    guest_string(fmt_seg, fmt_off, fmt, sizeof fmt);
    char out[CLIB_SPRINTF_MAX + 1];
    size_t len = 0;
    ArgReader args{arg_seg, arg_off};
    // Copies by count, not up to a NUL, so a %c of value 0 keeps its byte. Text past
    // CLIB_SPRINTF_MAX is dropped, which leaves room for the final NUL.
    auto append = [&](const char* s, size_t n) {
        for (size_t k = 0; k < n && len < CLIB_SPRINTF_MAX; ++k) out[len++] = s[k];
    };

    for (const char* p = fmt; *p;) {
        if (*p != '%') {
            append(p++, 1);
            continue;
        }
        ++p;
        Spec spec;
        spec.add('%');
        // strchr also matches the terminating NUL, hence the separate test of *p.
        for (int flags = 0; flags < 7 && *p && std::strchr("-+ #0", *p); ++flags) spec.add(*p++);
        if (*p == '*') {
            // A negative width turns into a minus flag: -5 makes the directive start %-5, which
            // left-justifies.
            spec.add_number(int16_t(args.word()));
            ++p;
        } else {
            while (*p >= '0' && *p <= '9' && spec.len < 16) spec.add(*p++);
        }
        if (*p == '.') {
            spec.add(*p++);
            if (*p == '*') {
                // A negative precision counts as none, as in C; written
                // into the host directive it would not be one.
                const int16_t precision = int16_t(args.word());
                if (precision >= 0)
                    spec.add_number(precision);
                else
                    spec.text[--spec.len] = 0;
                ++p;
            } else {
                while (*p >= '0' && *p <= '9' && spec.len < 24) spec.add(*p++);
            }
        }
        bool is_long = false;
        // Modifiers are not copied into the directive; l makes the integer conversions take two
        // words instead of one.
        for (; *p && std::strchr("hlFNL", *p); ++p) is_long |= *p == 'l';
        const char conv = *p;
        if (conv == 0) break;
        ++p;

        char area[AREA_SIZE];
        int n = 0;
        switch (conv) {
        case 'd':
        case 'i': {
            // The int16_t cast makes a word of 0xFFFF print as -1, where %u gives 65535. The value
            // is widened to long, so the directive gets an l whatever the guest wrote.
            long v = is_long ? long(int32_t(args.dword())) : long(int16_t(args.word()));
            spec.add('l');
            spec.add('d');
            n = std::snprintf(area, sizeof area, spec.text, v);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            unsigned long v = is_long ? args.dword() : args.word();
            spec.add('l');
            spec.add(conv);
            n = std::snprintf(area, sizeof area, spec.text, v);
            break;
        }
        case 'c':
            spec.add('c');
            n = std::snprintf(area, sizeof area, spec.text, args.word() & 0xFF);
            break;
        case 's': {
            // The string is a far pointer, offset word first, whether or not F or N was given.
            uint16_t off = args.word();
            uint16_t seg = args.word();
            char str[FORMAT_MAX + 1];
            guest_string(seg, off, str, sizeof str);
            spec.add('s');
            n = std::snprintf(area, sizeof area, spec.text, str);
            break;
        }
        case '%': append("%", 1); break;
        default: std::fprintf(stderr, "sprintf: unsupported conversion %%%c\n", conv); break;
        }
        // snprintf returns the untruncated length: %700d gives 700, but area holds 599 characters
        // and the NUL.
        if (n > 0) append(area, std::min(size_t(n), AREA_SIZE - 1));
    }
    out[len] = 0;
    // The guest buffer is written after the last guest read, so it may overlap the format or the
    // arguments.
    for (size_t k = 0; k <= len; ++k) mem_write8(buf_seg, uint16_t(buf_off + k), uint8_t(out[k]));
    return int(len);
}
