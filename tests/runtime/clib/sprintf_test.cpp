// The formatter against the host C library's snprintf over a generated
// table of conversions, and its limits.
#include <cstdarg>
#include <vector>

#include "clib_support.h"

namespace {

// Runs the guest formatter on argument lists laid out as 16-bit words in emulated memory and
// compares the text with the host's output or with fixed strings. The fixture writes the format
// and the words into the data segment, calls the formatter directly and reads the text back from a
// separate output segment, keeping the returned length for the test to check. One test goes
// through the registered library entry instead, with the values on the stack.
constexpr uint16_t OUT_SEG = 0x6000, FMT = 0x3000, ARGS = 0x3400, STR = 0x3800, SENTINEL = 0x1234;

std::string host_format(const char* fmt, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

class Formatter : public ClibTest {
protected:
    // Formats with the words placed as the argument list; gives the text.
    std::string format(const std::string& fmt, const std::vector<uint16_t>& words, uint16_t out_off = 0) {
        put_string(cpu.DS, FMT, fmt);
        // The list has no end mark: the formatter takes as many words as its conversions ask for,
        // and words from an earlier call may lie behind the new ones.
        for (size_t i = 0; i < words.size(); ++i) mem_write16(cpu.DS, uint16_t(ARGS + 2 * i), words[i]);
        // The data segment is passed twice, once for the format and once for the argument list.
        length = clib_sprintf_format(OUT_SEG, out_off, cpu.DS, FMT, cpu.DS, ARGS);
        return get_string(OUT_SEG, out_off);
    }
    // The length returned by the latest call, valid once format has run.
    int length = 0;
};

struct Conversion {
    char conv;
    // A long takes two words in the guest list and an 'l' in the guest format only.
    bool is_long;
};

TEST_F(Formatter, MatchesTheHostFormatter) {
    const char* flag_chars = "-+ #0";
    const char* widths[] = {"", "1", "6", "*"};
    const char* precisions[] = {"", ".", ".0", ".3", ".*"};
    // A negative width means left-justified in 8 columns. The precision is derived as star / 2 -
    // 1, giving 3 or -5, and a negative precision counts as none given.
    const int16_t star_values[] = {8, -8};
    // Values around the 16-bit sign boundary: 0x8000 prints as -32768 with %d and as 32768 with
    // %u.
    const uint16_t words[] = {0, 1, 7, 1234, 0x7FFF, 0x8000, 0xFFFF};
    const uint32_t longs[] = {0, 65536, 123456789, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    const char* strings[] = {"", "abc", "hello world"};
    const Conversion conversions[] = {{'d', false}, {'i', false}, {'u', false}, {'o', false}, {'x', false},
                                      {'X', false}, {'d', true},  {'i', true},  {'u', true},  {'o', true},
                                      {'x', true},  {'X', true},  {'c', false}, {'s', false}};
    put_string(cpu.DS, STR, "");
    for (const Conversion& c : conversions) {
        const bool numeric = c.conv != 'c' && c.conv != 's';
        const bool hex_or_octal = std::strchr("oxX", c.conv) != nullptr;
        // Each bit of the mask adds one flag character, so 5 gives "- " and 31 gives all five.
        for (int mask = 0; mask < 32; ++mask) {
            std::string flags;
            for (int f = 0; f < 5; ++f)
                if (mask & (1 << f)) flags += flag_chars[f];
            // Combinations the C standard leaves undefined are not compared.
            if (flags.find('#') != std::string::npos && !hex_or_octal) continue;
            if (flags.find('0') != std::string::npos && !numeric) continue;
            for (const char* width : widths) {
                for (const char* precision : precisions) {
                    if (*precision && c.conv == 'c') continue;
                    for (int16_t star : star_values) {
                        const bool width_star = *width == '*', prec_star = std::strcmp(precision, ".*") == 0;
                        // Without a '*' the star value has no effect, so the second pass would
                        // repeat the first.
                        if (!width_star && !prec_star && star != star_values[0]) continue;
                        const std::string spec = "%" + flags + width + precision;
                        // The trailing %d prints the sentinel word. If the conversion before it
                        // took too few or too many words, something other than 4660 would appear.
                        const std::string guest_fmt = "[" + spec + (c.is_long ? "l" : "") + c.conv + "]%d";
                        // The host needs no 'l', since the values it gets are already widened to
                        // 32-bit int or unsigned.
                        const std::string host_fmt = "[" + spec + c.conv + "]";
                        std::vector<uint16_t> lead;
                        // Width comes before precision in the list. With "%*d", 8 and 7 the words
                        // are {8, 7, 0x1234} and the text is "[       7]4660".
                        if (width_star) lead.push_back(uint16_t(star));
                        if (prec_star) lead.push_back(uint16_t(star / 2 - 1));
                        // A failed assertion leaves this lambda only, so the remaining
                        // combinations still run.
                        auto check = [&](std::vector<uint16_t> value_words, const std::string& expected) {
                            std::vector<uint16_t> all = lead;
                            all.insert(all.end(), value_words.begin(), value_words.end());
                            all.push_back(SENTINEL);
                            const std::string got = format(guest_fmt, all);
                            ASSERT_EQ(got, expected + "4660") << guest_fmt;
                            ASSERT_EQ(length, int(got.size()));
                        };
                        // The host call gets the '*' values first, as C passes them.
                        auto host = [&](auto value) {
                            if (width_star && prec_star)
                                return host_format(host_fmt.c_str(), int(star), star / 2 - 1, value);
                            if (width_star) return host_format(host_fmt.c_str(), int(star), value);
                            if (prec_star) return host_format(host_fmt.c_str(), star / 2 - 1, value);
                            return host_format(host_fmt.c_str(), value);
                        };
                        if (c.conv == 's') {
                            for (const char* s : strings) {
                                put_string(cpu.DS, STR, s);
                                // The guest gets a far pointer, offset first, to the copy just
                                // written; the host gets the original string.
                                check({STR, cpu.DS}, host(s));
                            }
                        } else if (c.conv == 'c') {
                            // A character takes a whole word but only its low byte prints: 0x4142
                            // gives 'B'.
                            for (uint16_t w : {0x0041, 0x4142, 0x007A}) check({w}, host(int(w & 0xFF)));
                        } else if (c.is_long) {
                            for (uint32_t v : longs) {
                                const std::string expected =
                                    (c.conv == 'd' || c.conv == 'i') ? host(int(int32_t(v))) : host(unsigned(v));
                                // Low word first: 65536 is passed as {0, 1}.
                                check({uint16_t(v), uint16_t(v >> 16)}, expected);
                            }
                        } else {
                            for (uint16_t w : words) {
                                // The word is sign-extended for %d and %i and zero-extended
                                // otherwise, so that the 32-bit host prints what a 16-bit int
                                // would: 0xFFFF is -1 or 65535.
                                const std::string expected =
                                    (c.conv == 'd' || c.conv == 'i') ? host(int(int16_t(w))) : host(unsigned(w));
                                check({w}, expected);
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST_F(Formatter, ExamplesAndSizeLetters) {
    // Cases with fixed results, among them forms that have no portable host equivalent. The
    // letters h, F, N and L before 'd' each take one word, "%5%" prints a bare percent sign and
    // takes none, and a format that ends inside a conversion stops quietly.
    const struct {
        const char* fmt;
        std::vector<uint16_t> words;
        const char* out;
    } cases[] = {
        {"%d %u %x", {0xFFFF, 0xFFFF, 0xFFFF}, "-1 65535 ffff"},
        {"%ld", {0x0000, 0x0001}, "65536"},
        {"%5.2d|", {7}, "   07|"},
        {"%-4c|", {0x4141}, "A   |"},
        {"%*d|", {6, 42}, "    42|"},
        {"%lx %d", {0x5678, 0x1234, 9}, "12345678 9"},
        {"%hd %Fd %Nd %Ld", {0xFFFF, 1, 2, 3}, "-1 1 2 3"},
        {"100%% %d", {5}, "100% 5"},
        {"%5%%d", {9}, "%9"},
        {"end%", {}, "end"},
        {"end%-+", {}, "end"},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format(c.fmt, c.words), c.out) << c.fmt;
        EXPECT_EQ(length, int(std::strlen(c.out)));
    }
    // The string wraps inside its segment: 'f' and 'a' fill the last two bytes and 'r' is read
    // from offset 0.
    put_string(0x7000, 0xFFFE, "far");
    EXPECT_EQ(format("<%Fs>", {0xFFFE, 0x7000}), "<far>");
}

TEST_F(Formatter, UnsupportedConversionsAreReportedAndSkipped) {
    for (char conv : {'f', 'e', 'g', 'E', 'G', 'n', 'p', 'q'}) {
        const std::string fmt = std::string("a%") + conv + "%d";
        testing::internal::CaptureStderr();
        // Had %n reached the host formatter it would have written through
        // a bogus pointer; the word 5 goes to the next conversion instead.
        EXPECT_EQ(format(fmt, {5, 6}), "a5") << conv;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("sprintf: unsupported conversion %") + conv + "\n");
    }
    // Seven flags at most: an eighth stands where the conversion belongs.
    testing::internal::CaptureStderr();
    // The eighth '+' is reported as the conversion and prints nothing, so the 'd' after it is
    // plain text and the 5 is left for the second %d.
    EXPECT_EQ(format("%++++++++d|%d", {5}), "d|5");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "sprintf: unsupported conversion %+\n");
    EXPECT_EQ(format("%+++++++d", {5}), "+5");
}

TEST_F(Formatter, OutputIsCappedAndTheBufferWraps) {
    const std::string piece(500, 'x');
    put_string(cpu.DS, STR, piece);
    // Five 500-character strings give 2,500 characters: 2,047 are kept.
    std::vector<uint16_t> words;
    // Each %s takes two words, so the same far pointer is added five times.
    for (int i = 0; i < 5; ++i) words.insert(words.end(), {STR, cpu.DS});
    // The fill pattern makes a write past the end visible.
    for (uint16_t i = 0; i < 2100; ++i) mem_write8(OUT_SEG, i, 0xEE);
    EXPECT_EQ(format("%s%s%s%s%s", words), std::string(2047, 'x'));
    // The length counts the characters kept, not the 2,500 asked for, so it matches the text in
    // the buffer.
    EXPECT_EQ(length, 2047);
    EXPECT_EQ(mem_read8(OUT_SEG, 2048), 0xEE);  // nothing past the NUL

    // Starting at 0xFFFD, three digits fit before the segment end; '4', '5' and the NUL continue
    // at offsets 0 to 2.
    EXPECT_EQ(format("%d", {12345}, 0xFFFD), "12345");
    EXPECT_EQ(mem_read8(OUT_SEG, 0xFFFF), '3');
    EXPECT_EQ(mem_read8(OUT_SEG, 0x0000), '4');
    EXPECT_EQ(mem_read8(OUT_SEG, 0x0002), 0);
}

TEST_F(Formatter, NativeTakesValuesAfterTheFormat) {
    put_string(cpu.DS, FMT, "%s=%d");
    put_string(cpu.DS, STR, "hp");
    // The values directly follow the two far pointers on the stack: a far pointer for %s, then
    // 0xFFFE, which is -2. AX returns the length of "hp=-2".
    call_native("sprintf", {0x10, OUT_SEG, FMT, cpu.DS, STR, cpu.DS, 0xFFFE});
    EXPECT_EQ(cpu.AX, 5);
    EXPECT_EQ(get_string(OUT_SEG, 0x10), "hp=-2");
}

}  // namespace
