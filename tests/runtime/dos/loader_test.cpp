// The MZ loader: load modules of files written here (and of a real Windows
// executable from the cross compiler), the last-page rule, relocations,
// the PSP and its command tail, the refusals, and the built-in image.
#include "runtime/dos/loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "image/builtin_image.h"
#include "support/files.h"
#include "support/machine.h"
#include "support/processes.h"

namespace {

constexpr uint16_t LOAD = 0x0800;
constexpr uint32_t LOAD_LINEAR = 0x8000;
constexpr uint32_t PSP_LINEAR = 0x7F00;

void put16(std::vector<uint8_t>& v, size_t at, uint16_t w) {
    v[at] = uint8_t(w);
    v[at + 1] = uint8_t(w >> 8);
}
uint16_t get16(const std::vector<uint8_t>& v, size_t at) { return uint16_t(v[at] | v[at + 1] << 8); }

// An MZ executable: a header of `header_paras` paragraphs with the
// relocation table at 0x1C, then the load module; `pages` and
// `last_page` describe header + module unless set explicitly.
struct MzFile {
    std::vector<uint8_t> module;
    std::vector<std::pair<uint16_t, uint16_t>> relocs;  // offset, segment
    uint16_t header_paras = 4;
    uint16_t min_extra = 0x0123;
    uint16_t ss = 0x1ADF, sp = 0x2CBE, ip = 0x001A, cs = 0x134D;
    int pages = -1, last_page = -1, reloc_count = -1, reloc_offset = 0x1C;
    size_t pad_to = 0;  // file length at least this (junk after the declared size)
    char sig0 = 'M', sig1 = 'Z';

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> f(size_t(header_paras) * 16, 0);
        uint32_t size = uint32_t(f.size() + module.size());
        f[0] = uint8_t(sig0);
        f[1] = uint8_t(sig1);
        put16(f, 0x02, uint16_t(last_page >= 0 ? last_page : size % 512));
        put16(f, 0x04, uint16_t(pages >= 0 ? pages : (size + 511) / 512));
        put16(f, 0x06, uint16_t(reloc_count >= 0 ? reloc_count : int(relocs.size())));
        put16(f, 0x08, header_paras);
        put16(f, 0x0A, min_extra);
        put16(f, 0x0C, 0xFFFF);
        put16(f, 0x0E, ss);
        put16(f, 0x10, sp);
        put16(f, 0x14, ip);
        put16(f, 0x16, cs);
        put16(f, 0x18, uint16_t(reloc_offset));
        for (size_t i = 0; i < relocs.size(); ++i) {
            put16(f, 0x1C + 4 * i, relocs[i].first);
            put16(f, 0x1E + 4 * i, relocs[i].second);
        }
        f.insert(f.end(), module.begin(), module.end());
        while (f.size() < pad_to) f.push_back(0xEE);
        return f;
    }
};

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 3 + (i >> 8));
    return v;
}

// The texts that an executable of the program holds in its data segment
// (DGROUP, image offset 0x1ADF0), by image offset: the song files' names
// and their open mode, back to back, and the score file's write mode and
// name.
constexpr uint32_t DGROUP_AT = 0x1ADF0;
const struct {
    uint32_t at;
    const char* text;
} PROGRAM_TEXTS[] = {
    {DGROUP_AT + 0x1764, "internal.dat"}, {DGROUP_AT + 0x1771, "adlib.dat"}, {DGROUP_AT + 0x177B, "mt32.dat"},
    {DGROUP_AT + 0x1784, "sc55.dat"},     {DGROUP_AT + 0x178D, "rb"},        {DGROUP_AT + 0x17D6, "wb"},
    {DGROUP_AT + 0x17D9, "score.dat"},
};

void put_program_texts(std::vector<uint8_t>& module, size_t at = 0) {
    for (const auto& t : PROGRAM_TEXTS) std::memcpy(module.data() + at + t.at, t.text, std::strlen(t.text) + 1);
}

// A load module of `n` bytes (at least 0x1CF70) that holds the program's
// texts where the program keeps them, and otherwise the pattern or zeros.
std::vector<uint8_t> program_module(size_t n, bool patterned = true) {
    std::vector<uint8_t> v = patterned ? pattern(n) : std::vector<uint8_t>(n, 0);
    put_program_texts(v);
    return v;
}

void write_file(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

bool module_at_load(const std::vector<uint8_t>& expect) {
    return std::memcmp(guest_mem + LOAD_LINEAR, expect.data(), expect.size()) == 0;
}

// The PSP as it must be for a tail: CD 20 00 A0, zeros, the tail length,
// the tail, 0x0D, zeros.
void expect_psp(const char* tail) {
    std::vector<uint8_t> want(256, 0);
    want[0] = 0xCD;
    want[1] = 0x20;
    want[2] = 0x00;
    want[3] = 0xA0;
    size_t n = tail ? std::min<size_t>(std::strlen(tail), 126) : 0;
    want[0x80] = uint8_t(n);
    for (size_t i = 0; i < n; ++i) want[0x81 + i] = uint8_t(tail[i]);
    want[0x81 + n] = 0x0D;
    EXPECT_EQ(std::vector<uint8_t>(guest_mem + PSP_LINEAR, guest_mem + PSP_LINEAR + 256), want);
}

void expect_builtin_loaded(const ExeInfo& info) {
    EXPECT_EQ(info.psp, 0x07F0);
    EXPECT_EQ(info.load, 0x0800);
    EXPECT_EQ(info.cs, 0x1B4D);
    EXPECT_EQ(info.ip, 0x001A);
    EXPECT_EQ(info.ss, 0x22DF);
    EXPECT_EQ(info.sp, 0x2CBE);
    EXPECT_EQ(info.image_bytes, 118640u);
    EXPECT_EQ(info.relocation_count, 0);
    EXPECT_EQ(info.heap_start, 0x38CD);
    EXPECT_EQ(info.builtin, 1);
    EXPECT_EQ(std::memcmp(guest_mem + LOAD_LINEAR, builtin_image(), BUILTIN_IMAGE_BYTES), 0);
}

class Loader : public MachineTest {
protected:
    // Loads a file from a temporary folder; returns exe_load's result.
    int load(const std::vector<uint8_t>& file, const char* tail = nullptr, uint16_t at = LOAD) {
        path = dir.file("GAME.EXE");
        write_file(path, file);
        testing::internal::CaptureStderr();
        int r = exe_load(path.c_str(), at, tail, &info);
        err = testing::internal::GetCapturedStderr();
        return r;
    }
    TempDir dir;
    std::string path, err;
    ExeInfo info{};
};

}  // namespace

TEST_F(Loader, LoadsTheModuleAppliesRelocationsAndReports) {
    MzFile mz;
    mz.module = program_module(120000);
    // The last entry's offset reaches past 64 KiB of the module.
    mz.relocs = {{0x0004, 0x0010}, {0x0000, 0x0000}, {0xFFFF, 0x0100}};
    std::vector<uint8_t> file = mz.bytes();
    ASSERT_EQ(load(file, "hi"), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(load_segment, LOAD);

    std::vector<uint8_t> expect = mz.module;
    for (auto [off, seg] : mz.relocs) {
        size_t at = size_t(seg) * 16 + off;
        put16(expect, at, uint16_t(get16(expect, at) + LOAD));
    }
    EXPECT_TRUE(module_at_load(expect));
    // The word at linear 0x8104 (entry 0010:0004) got 0x0800 added.
    EXPECT_EQ(mem_read16(0, 0x8104), uint16_t(get16(mz.module, 0x104) + 0x0800));
    EXPECT_EQ(guest_mem[LOAD_LINEAR + mz.module.size()], 0);  // nothing beyond the module

    EXPECT_EQ(info.psp, 0x07F0);
    EXPECT_EQ(info.load, 0x0800);
    EXPECT_EQ(info.cs, 0x134D + 0x0800);
    EXPECT_EQ(info.ip, 0x001A);
    EXPECT_EQ(info.ss, 0x1ADF + 0x0800);
    EXPECT_EQ(info.sp, 0x2CBE);
    EXPECT_EQ(info.image_bytes, 120000u);
    EXPECT_EQ(info.relocation_count, 3);
    EXPECT_EQ(info.heap_start, (120000 + 15) / 16 + 0x0123 + 0x0800);
    EXPECT_EQ(info.builtin, 0);
    expect_psp("hi");
    // Loading is not a guest action.
    EXPECT_EQ(guest_write_count, 0u);
}

TEST_F(Loader, DeclaredSizeFollowsTheLastPageRule) {
    struct Case {
        int pages, last_page;
        uint32_t module_bytes;  // declared size minus the 64-byte header
    };
    const Case cases[] = {
        {240, 0, 240 * 512 - 64},          // last page full
        {236, 100, 235 * 512 + 100 - 64},  // 235 full pages and 100 bytes
        {237, 1, 236 * 512 + 1 - 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages);
        machine_reset();
        MzFile mz;
        mz.module = program_module(c.module_bytes);
        mz.pages = c.pages;
        mz.last_page = c.last_page;
        mz.pad_to = 130000;  // junk after the declared size is not loaded
        ASSERT_EQ(load(mz.bytes()), 0);
        EXPECT_EQ(info.image_bytes, c.module_bytes);
        EXPECT_TRUE(module_at_load(mz.module));
        EXPECT_EQ(guest_mem[LOAD_LINEAR + c.module_bytes], 0);
    }
}

TEST_F(Loader, CommandTailInThePsp) {
    const std::string t126(126, 'a'), t200 = std::string(126, 'b') + std::string(74, 'c');
    const char* tails[] = {nullptr, "", " -x 3", t126.c_str(), t200.c_str()};
    MzFile mz;
    mz.module = program_module(120000);
    for (const char* tail : tails) {
        SCOPED_TRACE(tail ? std::strlen(tail) : 0);
        for (bool from_file : {true, false}) {
            machine_reset();
            std::memset(guest_mem + PSP_LINEAR, 0x77, 256);  // the PSP is written whole
            if (from_file)
                ASSERT_EQ(load(mz.bytes(), tail), 0);
            else
                ASSERT_EQ(exe_load(nullptr, LOAD, tail, &info), 0);
            expect_psp(tail);
        }
    }
    // 126 characters or more: the 0x0D is the PSP's last byte.
    EXPECT_EQ(guest_mem[PSP_LINEAR + 0x80], 126);
    EXPECT_EQ(guest_mem[PSP_LINEAR + 0xFF], 0x0D);
}

TEST_F(Loader, BrokenOrOversizedFilesAreRefused) {
    struct Case {
        const char* what;
        MzFile mz;
        const char* message;
    };
    std::vector<Case> cases;
    MzFile base;
    base.module = pattern(100000);
    {
        MzFile m = base;
        m.pages = 400;  // declared 204,800 bytes in a file of 100,064
        cases.push_back({"size beyond the file", m, "bad header"});
    }
    {
        MzFile m = base;
        m.pages = 1;
        m.last_page = 0;
        m.header_paras = 40;  // 640-byte header in a 512-byte declared size
        cases.push_back({"header beyond the size", m, "bad header"});
    }
    {
        MzFile m = base;
        m.reloc_count = 30000;  // 120,000 bytes of entries from 0x1C
        cases.push_back({"relocation table past the end", m, "bad header"});
    }
    {
        MzFile m = base;
        m.reloc_offset = 0x1E;
        m.reloc_count = 25009;  // the last entry's second word lies beyond the file's 100,064 bytes
        cases.push_back({"relocation entry straddling the end", m, "bad header"});
    }
    {
        MzFile m;
        m.module = pattern(0xA0000 - LOAD_LINEAR + 1);
        cases.push_back({"module reaching the VGA window", m, "image too large"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine_reset();
        EXPECT_EQ(load(c.mz.bytes()), -1);
        EXPECT_EQ(err, path + ": " + c.message + "\n");
        EXPECT_EQ(guest_mem[LOAD_LINEAR + 1], 0);  // nothing copied
    }
    // A relocation table that ends exactly at the end of the file is read
    // (the module's zeros make entries that name load:0000).
    machine_reset();
    MzFile table_to_end;
    table_to_end.module = program_module(120000, false);
    table_to_end.reloc_offset = 0x20;
    table_to_end.reloc_count = 30008;
    EXPECT_EQ(load(table_to_end.bytes()), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(info.relocation_count, 30008);
    // A module that ends exactly at the window fits.
    machine_reset();
    MzFile fits;
    fits.module = program_module(0xA0000 - LOAD_LINEAR);
    EXPECT_EQ(load(fits.bytes()), 0);
    EXPECT_EQ(err, "");
    // The same module from a higher load segment does not.
    machine_reset();
    EXPECT_EQ(load(fits.bytes(), nullptr, 0x0810), -1);
    EXPECT_EQ(err, path + ": image too large\n");
}

TEST_F(Loader, FilesThatAreNoCandidateFallBackToTheBuiltInImage) {
    MzFile small;
    small.module = pattern(99999 - 64);
    MzFile wrong_sig;
    wrong_sig.module = pattern(100000);
    wrong_sig.sig0 = 'Z';
    wrong_sig.sig1 = 'M';
    ASSERT_EQ(small.bytes().size(), 99999u);
    for (const std::vector<uint8_t>& file : {small.bytes(), wrong_sig.bytes()}) {
        machine_reset();
        ASSERT_EQ(load(file, "tail"), 0);
        EXPECT_EQ(err, "");  // passed over silently
        expect_builtin_loaded(info);
        expect_psp("tail");
    }
    machine_reset();
    testing::internal::CaptureStderr();
    ASSERT_EQ(exe_load(dir.file("NOSUCH.EXE").c_str(), LOAD, nullptr, &info), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expect_builtin_loaded(info);
    machine_reset();
    ASSERT_EQ(exe_load(nullptr, LOAD, nullptr, nullptr), 0);  // no report wanted
    EXPECT_EQ(std::memcmp(guest_mem + LOAD_LINEAR, builtin_image(), BUILTIN_IMAGE_BYTES), 0);
}

// A folder, a device and a file far larger than any executable that fits
// guest memory (sparse: 3 GiB of MZ that take no disk) are passed over
// before anything is read.
TEST_F(Loader, FoldersDevicesAndHugeFilesAreNotRead) {
    MzFile valid;
    valid.module = pattern(100000);
    std::vector<uint8_t> head = valid.bytes();
    const std::string huge = dir.file("HUGE.EXE");
    write_file(huge, head);
    ASSERT_EQ(truncate(huge.c_str(), 3LL << 30), 0);
    for (const std::string& p : {dir.path(), std::string("/dev/zero"), huge}) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(exe_candidate(p.c_str()));
        machine_reset();
        testing::internal::CaptureStderr();
        ASSERT_EQ(exe_load(p.c_str(), LOAD, nullptr, &info), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        expect_builtin_loaded(info);
    }
    // The largest size still read.
    ASSERT_EQ(truncate(huge.c_str(), EXE_MAX_BYTES), 0);
    EXPECT_TRUE(exe_candidate(huge.c_str()));
}

// Under the address sanitizer this also shows that nothing is written
// beyond guest memory.
TEST_F(Loader, BuiltInImageThatWouldNotFitIsNotCopied) {
    ASSERT_EQ(exe_load(nullptr, 0xFFFF, nullptr, &info), 0);
    EXPECT_EQ(info.heap_start, uint16_t(0xFFFF + 0x30CD));
    // The PSP at FFEF:0000 is written all the same.
    EXPECT_EQ(guest_mem[0xFFEF0], 0xCD);
    EXPECT_EQ(guest_mem[0xFFEF0 + 0x81], 0x0D);
}

// The program's texts decide whether an MZ file is the program, looked
// for where the program reads them; the program never relocates them. The built-in
// image holds them. A file that lacks one is named with the first text it
// lacks; the built-in image is loaded and guest memory is otherwise as it
// was, with none of the file's module or relocations left in it.
TEST_F(Loader, AnMzFileWithoutTheProgramsTextsIsNotTaken) {
    EXPECT_EQ(exe_missing_anchor(builtin_image(), BUILTIN_IMAGE_BYTES), "");
    for (const auto& t : PROGRAM_TEXTS) {
        EXPECT_STREQ(reinterpret_cast<const char*>(builtin_image()) + t.at, t.text);
    }

    struct Case {
        std::string what;
        MzFile mz;
        std::string lacks;
    };
    std::vector<Case> cases;
    MzFile zeros;
    zeros.module.assign(120000 - 64, 0);
    cases.push_back({"zeros", zeros, "internal.dat"});
    for (const auto& t : PROGRAM_TEXTS) {
        MzFile m;
        m.module = program_module(130000);
        m.module[t.at] = uint8_t(m.module[t.at] ^ 0x20);  // its first letter in capitals
        cases.push_back({std::string("a damaged ") + t.text, m, t.text});
    }
    {
        MzFile m;
        m.module = program_module(130000);
        m.module[DGROUP_AT + 0x1784 + 8] = '/';  // "sc55.dat" runs on into "rb"
        cases.push_back({"a text without its end", m, "sc55.dat"});
    }
    {
        MzFile m;
        m.module = program_module(130000);
        m.module.resize(DGROUP_AT + 0x17D9 + 9);  // the last NUL lies beyond the module
        cases.push_back({"a module that ends inside the texts", m, "score.dat"});
    }
    {
        MzFile m;
        m.module = program_module(130000);
        // "wb" becomes "wj" once the load segment is added; the second
        // entry writes far outside the module.
        m.relocs = {{0x17D6, 0x1ADF}, {0x0010, 0x8000}};
        cases.push_back({"a relocation across a text", m, "wb"});
    }
    const uint32_t builtin_end = LOAD_LINEAR + BUILTIN_IMAGE_BYTES;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine_reset();
        std::memset(guest_mem, 0x5A, GUEST_MEM_SIZE);
        ASSERT_EQ(load(c.mz.bytes(), "tail"), 0);
        EXPECT_EQ(err, path + ": not the game's executable (no \"" + c.lacks +
                           "\" in its data segment); running the built-in image\n");
        expect_builtin_loaded(info);
        expect_psp("tail");
        size_t changed = 0;
        for (uint32_t a = 0; a < GUEST_MEM_SIZE; ++a)
            if ((a < PSP_LINEAR || a >= builtin_end) && guest_mem[a] != 0x5A) ++changed;
        EXPECT_EQ(changed, 0u);
    }

    // Relocations elsewhere leave the texts as they are: the program.
    machine_reset();
    MzFile relocated;
    relocated.module = program_module(130000);
    relocated.relocs = {{0x17D4, 0x1ADF}, {0x17E3, 0x1ADF}, {0x0010, 0x0000}};
    ASSERT_EQ(load(relocated.bytes()), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(info.builtin, 0);
    EXPECT_EQ(std::memcmp(guest_mem + LOAD_LINEAR + DGROUP_AT + 0x17D6, "wb", 3), 0);
}

// A real Windows executable, the DOS stub header of a PE file that the
// mingw-w64 cross compiler writes (padded to the size the loader
// considers), is another program: it is not taken. With the program's
// texts laid into it and its declared size stretched over them, the
// loader takes its other MZ fields like any others.
TEST_F(Loader, ARealWindowsExecutable) {
    if (command_status("command -v x86_64-w64-mingw32-gcc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "x86_64-w64-mingw32-gcc is not installed (Debian package mingw-w64)";
    std::string src = dir.file("tiny.c"), exe = dir.file("tiny.exe");
    std::ofstream(src) << "int main(void) { return 0; }\n";
    std::string cmd = "x86_64-w64-mingw32-gcc -o '" + exe + "' '" + src + "'";
    ASSERT_EQ(command_status(cmd), 0);
    std::vector<uint8_t> file = read_bytes(exe);
    ASSERT_GE(file.size(), 0x40u);
    ASSERT_EQ(file[0], 'M');
    ASSERT_EQ(file[1], 'Z');
    if (file.size() < 100000) file.resize(100000, 0);  // zeros after a PE file change nothing

    write_file(exe, file);
    testing::internal::CaptureStderr();
    ASSERT_EQ(exe_load(exe.c_str(), LOAD, "/?", &info), 0);
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        exe + ": not the game's executable (no \"internal.dat\" in its data segment); running the built-in image\n");
    expect_builtin_loaded(info);

    // The fields, read straight from the file; the declared size becomes
    // the whole file, of 240 pages.
    const uint32_t header = get16(file, 8) * 16u, relocs = get16(file, 6);
    file.resize(240 * 512, 0);
    put16(file, 2, 0);
    put16(file, 4, 240);
    const uint32_t module = 240 * 512 - header;
    put_program_texts(file, header);
    write_file(exe, file);
    machine_reset();
    testing::internal::CaptureStderr();
    ASSERT_EQ(exe_load(exe.c_str(), LOAD, "/?", &info), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(info.image_bytes, module);
    EXPECT_EQ(info.relocation_count, relocs);
    EXPECT_EQ(info.cs, uint16_t(get16(file, 0x16) + LOAD));
    EXPECT_EQ(info.ip, get16(file, 0x14));
    EXPECT_EQ(info.ss, uint16_t(get16(file, 0x0E) + LOAD));
    EXPECT_EQ(info.sp, get16(file, 0x10));
    EXPECT_EQ(info.heap_start, uint16_t((module + 15) / 16 + get16(file, 0x0A) + LOAD));
    std::vector<uint8_t> expect(file.begin() + header, file.end());
    uint32_t table = get16(file, 0x18);
    for (uint32_t i = 0; i < relocs; ++i) {
        size_t at = size_t(get16(file, table + 4 * i + 2)) * 16 + get16(file, table + 4 * i);
        put16(expect, at, uint16_t(get16(expect, at) + LOAD));
    }
    EXPECT_TRUE(module_at_load(expect));
    EXPECT_EQ(guest_mem[LOAD_LINEAR + module], 0);
    expect_psp("/?");
}
