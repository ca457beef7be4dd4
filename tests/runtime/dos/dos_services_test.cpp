// int 10h and int 21h in a temporary game folder: names, handles, file
// transfer, errors, vectors, console output and exit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "runtime/dos/dos.h"
#include "runtime/host/exit.h"
#include "runtime/video/vga.h"
#include "support/e2e.h"
#include "support/files.h"
#include "support/machine.h"
#include "support/waits.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t NAME_OFF = 0x3000;
constexpr uint16_t BUF_SEG = 0x5000;

void write_file(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void put_string(uint16_t seg, uint16_t off, const std::string& s) {
    for (size_t i = 0; i <= s.size(); ++i) mem_write8(seg, uint16_t(off + i), i < s.size() ? uint8_t(s[i]) : 0);
}

class DosServices : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        dos_set_game_dir(dir.path().c_str());
    }
    void TearDown() override { dos_set_game_dir(nullptr); }

    void int21(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        cpu.AX = ax;
        cpu.BX = bx;
        cpu.CX = cx;
        cpu.DX = dx;
        dos_int(&cpu, 0x21);
    }
    // AH=3Ch/3Dh on a name placed at DS:NAME_OFF.
    void open_name(uint16_t ax, const std::string& name) {
        put_string(cpu.DS, NAME_OFF, name);
        int21(ax, 0, 0, NAME_OFF);
    }
    std::string host_path(const std::string& dos_name) {
        char out[1100];
        return dos_path_to_host(dos_name.c_str(), out, sizeof out) == 0 ? std::string(out) : "<refused>";
    }

    TempDir dir;
};

TEST_F(DosServices, NamesResolveUnderTheGameFolderOnly) {
    write_file(dir.file("GAME/VAK.DAT"), "x");
    write_file(dir.file("SCORE.DAT"), "x");
    const std::string g = dir.path();
    const struct {
        const char* dos;
        std::string host;
    } cases[] = {
        {"VAK.DAT", g + "/VAK.DAT"},
        {"game\\vak.dat", g + "/GAME/VAK.DAT"},  // case-insensitive per component
        {"C:game\\VAK.dat", g + "/GAME/VAK.DAT"},
        {"c:.\\score.dat", g + "/SCORE.DAT"},
        {"GAME//.\\new.Dat", g + "/GAME/new.Dat"},  // a new name keeps its case
        {"C:\\GAME\\VAK.DAT", "<refused>"},
        {"\\etc\\passwd", "<refused>"},
        {"/etc/passwd", "<refused>"},
        {"D:VAK.DAT", "<refused>"},
        {"..\\VAK.DAT", "<refused>"},
        {"GAME\\..\\..\\x", "<refused>"},
    };
    for (const auto& c : cases) EXPECT_EQ(host_path(c.dos), c.host) << c.dos;
}

TEST_F(DosServices, GameFolderLosesTrailingSlashes) {
    const struct {
        const char* given;
        const char* kept;
    } cases[] = {{"data//", "data"}, {"/", "/"}, {"a\\", "a"}, {nullptr, "."}};
    for (const auto& c : cases) {
        dos_set_game_dir(c.given);
        EXPECT_STREQ(dos_game_dir(), c.kept);
    }
    dos_set_game_dir("/");
    EXPECT_EQ(host_path("x"), "/x");
}

TEST_F(DosServices, OpenReadSeekAndClose) {
    write_file(dir.file("VAK.DAT"), "ABCDEFGHIJ");
    open_name(0x3D00, "vak.dat");
    ASSERT_EQ(cpu.CF, 0);
    const uint16_t handle = cpu.AX;
    EXPECT_EQ(handle, 5);

    cpu.DS = BUF_SEG;
    int21(0x3F00, handle, 4, 0xFFFE);  // the buffer offset wraps within DS
    EXPECT_EQ(cpu.CF, 0);
    EXPECT_EQ(cpu.AX, 4);
    EXPECT_EQ(mem_read8(BUF_SEG, 0xFFFE), 'A');
    EXPECT_EQ(mem_read8(BUF_SEG, 0xFFFF), 'B');
    EXPECT_EQ(mem_read8(BUF_SEG, 0x0000), 'C');
    EXPECT_EQ(mem_read8(BUF_SEG, 0x0001), 'D');

    int21(0x4202, handle, 0, 0);  // from the end: the size
    EXPECT_EQ(cpu.CF, 0);
    EXPECT_EQ(cpu.AX, 10);
    EXPECT_EQ(cpu.DX, 0);
    int21(0x3F00, handle, 8, 0x100);  // at the end of the file
    EXPECT_EQ(cpu.CF, 0);
    EXPECT_EQ(cpu.AX, 0);
    int21(0x4200, handle, 0, 7);
    EXPECT_EQ(cpu.AX, 7);
    int21(0x4201, handle, 0xFFFF, 0xFFFE);  // -2 from the current position
    EXPECT_EQ(cpu.AX, 5);
    int21(0x3F00, handle, 100, 0x200);
    EXPECT_EQ(cpu.AX, 5);
    EXPECT_EQ(mem_read8(BUF_SEG, 0x200), 'F');
    int21(0x3F00, handle, 0, 0x300);  // a count of 0 transfers nothing
    EXPECT_EQ(cpu.AX, 0);
    EXPECT_EQ(cpu.CF, 0);

    int21(0x3E00, handle);
    EXPECT_EQ(cpu.CF, 0);
    int21(0x3E00, handle);
    EXPECT_EQ(cpu.CF, 1);
    EXPECT_EQ(cpu.AX, DOS_ERR_HANDLE);
}

// A read that the end of its file cuts short gives one line naming the
// file and what that read missed, once per file; a read that ends at the
// end of the file gives none.
TEST_F(DosServices, ShortReadsAreReportedOncePerFile) {
    write_file(dir.file("VAK.DAT"), "ABCDEFGHIJ");
    write_file(dir.file("STAGE.DAT"), "");
    cpu.DS = BUF_SEG;
    testing::internal::CaptureStderr();
    open_name(0x3D00, "vak.dat");
    const uint16_t vak = cpu.AX;
    int21(0x3F00, vak, 10, 0x100);  // exactly to the end
    EXPECT_EQ(cpu.AX, 10);
    int21(0x4200, vak, 0, 4);
    int21(0x3F00, vak, 9, 0x100);
    EXPECT_EQ(cpu.AX, 6);
    int21(0x3F00, vak, 9, 0x100);
    EXPECT_EQ(cpu.AX, 0);
    open_name(0x3D00, "STAGE.DAT");
    const uint16_t stage = cpu.AX;
    int21(0x3F00, stage, 4096, 0x100);
    EXPECT_EQ(cpu.AX, 0);
    EXPECT_EQ(cpu.CF, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "game file " + dir.path() + "/VAK.DAT: ends 3 bytes short of a record the game reads; playing on\n" +
                  "game file " + dir.path() +
                  "/STAGE.DAT: ends 4096 bytes short of a record the game reads; playing on\n");
}

TEST_F(DosServices, CreatedFileReplacesTheOldOneWhenClosed) {
    write_file(dir.file("SCORE.DAT"), "old contents");
    open_name(0x3C00, "score.dat");
    ASSERT_EQ(cpu.CF, 0);
    const uint16_t handle = cpu.AX;
    put_string(BUF_SEG, 0x10, "new");
    cpu.DS = BUF_SEG;
    int21(0x4000, handle, 3, 0x10);
    EXPECT_EQ(cpu.CF, 0);
    EXPECT_EQ(cpu.AX, 3);
    int21(0x4200, handle, 0, 0);  // read back what was written
    int21(0x3F00, handle, 3, 0x40);
    EXPECT_EQ(cpu.AX, 3);
    EXPECT_EQ(mem_read8(BUF_SEG, 0x42), 'w');
    EXPECT_EQ(read_file(dir.file("SCORE.DAT")), "old contents");
    int21(0x3E00, handle);
    EXPECT_EQ(read_file(dir.file("SCORE.DAT")), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

// The game folder is held from the moment it is set: when the player's
// folder, or a folder above it, is renamed and another put at its name,
// every DOS file service (the size lookup, an open and its read, a file
// made new and one replaced) goes on with the folder it was set to, and
// the folder now at the name is never touched.
TEST_F(DosServices, TheFolderRenamedAndReplacedStaysTheGameFolder) {
    const struct {
        const char* what;
        const char* renamed;  // below the test's folder
    } cases[] = {{"the game folder", "above/game"}, {"a folder above it", "above"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.file("above"));
        fs::remove_all(dir.file("moved"));
        const std::string game = dir.file("above/game");
        write_file(game + "/VAK.DAT", "held");
        write_file(game + "/SCORE.DAT", "old table");
        dos_set_game_dir(game.c_str());
        fs::rename(dir.file(c.renamed), dir.file("moved"));
        write_file(game + "/vak.dat", "the other folder's");
        write_file(game + "/score.dat", "another table");
        const std::string held = c.renamed == std::string("above") ? dir.file("moved/game") : dir.file("moved");

        long long size = 0;
        EXPECT_TRUE(dos_file_size("vak.dat", &size));
        EXPECT_EQ(size, 4);
        open_name(0x3D00, "vak.dat");
        ASSERT_EQ(cpu.CF, 0);
        uint16_t handle = cpu.AX;
        cpu.DS = BUF_SEG;
        int21(0x3F00, handle, 32, 0x100);
        EXPECT_EQ(cpu.AX, 4);
        EXPECT_EQ(mem_read8(BUF_SEG, 0x100), 'h');
        int21(0x3E00, handle);
        put_string(BUF_SEG, 0x10, "new");
        for (const char* name : {"score.dat", "made.dat"}) {
            open_name(0x3C00, name);
            ASSERT_EQ(cpu.CF, 0) << name;
            handle = cpu.AX;
            int21(0x4000, handle, 3, 0x10);
            int21(0x3E00, handle);
            EXPECT_EQ(cpu.CF, 0) << name;
        }
        EXPECT_EQ(read_file(held + "/SCORE.DAT"), "new");
        EXPECT_EQ(read_file(held + "/made.dat"), "new");
        EXPECT_EQ(e2e::names_in(held), (std::set<std::string>{"SCORE.DAT", "VAK.DAT", "made.dat"}));
        EXPECT_EQ(e2e::names_in(game), (std::set<std::string>{"score.dat", "vak.dat"})) << "the other folder";
        EXPECT_EQ(read_file(game + "/score.dat"), "another table");
        dos_set_game_dir(dir.path().c_str());
    }
}

TEST_F(DosServices, AccessModeDecidesWhetherAnOpenFileTakesWrites) {
    put_string(BUF_SEG, 0x10, "xy");
    const struct {
        uint16_t ax;
        uint16_t written;
        const char* after;
    } cases[] = {
        {0x3D00, 0, "ABCDEFGHIJ"},  // read only
        {0x3D01, 2, "ABCxyFGHIJ"},  // written in place, never truncated
        {0x3D02, 2, "ABCxyFGHIJ"},
        {0x3D83, 2, "ABCxyFGHIJ"},  // sharing bits above the access mode do not matter
    };
    for (const auto& c : cases) {
        write_file(dir.file("VAK.DAT"), "ABCDEFGHIJ");
        cpu.DS = 0x2000;
        open_name(c.ax, "vak.dat");
        ASSERT_EQ(cpu.CF, 0) << std::hex << c.ax;
        const uint16_t handle = cpu.AX;
        int21(0x4200, handle, 0, 3);
        cpu.DS = BUF_SEG;
        int21(0x4000, handle, 2, 0x10);
        EXPECT_EQ(cpu.CF, 0);
        EXPECT_EQ(cpu.AX, c.written) << std::hex << c.ax;
        int21(0x3E00, handle);
        EXPECT_EQ(read_file(dir.file("VAK.DAT")), c.after) << std::hex << c.ax;
    }
}

TEST_F(DosServices, ReadsAndWritesAlternateOnOneHandle) {
    // Read 2, write 2, read 2 on a read/write handle without seeking in
    // between: each transfer continues where the last one stopped.
    write_file(dir.file("VAK.DAT"), "ABCDEFGHIJ");
    put_string(BUF_SEG, 0x10, "xy");
    cpu.DS = 0x2000;
    open_name(0x3D02, "vak.dat");
    ASSERT_EQ(cpu.CF, 0);
    const uint16_t handle = cpu.AX;
    cpu.DS = BUF_SEG;
    int21(0x3F00, handle, 2, 0x20);
    EXPECT_EQ(cpu.AX, 2);
    int21(0x4000, handle, 2, 0x10);
    EXPECT_EQ(cpu.AX, 2);
    int21(0x3F00, handle, 2, 0x22);
    EXPECT_EQ(cpu.AX, 2);
    EXPECT_EQ(mem_read8(BUF_SEG, 0x20), 'A');
    EXPECT_EQ(mem_read8(BUF_SEG, 0x21), 'B');
    EXPECT_EQ(mem_read8(BUF_SEG, 0x22), 'E');
    EXPECT_EQ(mem_read8(BUF_SEG, 0x23), 'F');
    int21(0x3E00, handle);
    EXPECT_EQ(read_file(dir.file("VAK.DAT")), "ABxyEFGHIJ");
}

TEST_F(DosServices, FunctionsChangeOnlyTheRegistersTheyReturn) {
    write_file(dir.file("F"), "0123456789");
    put_string(BUF_SEG, NAME_OFF, "F");
    put_string(BUF_SEG, 0x100, "ok$");
    // Each call with its inputs and the registers it may change besides CF
    // (the low byte of AX: "AL").
    const struct {
        uint16_t ax, bx, cx, dx;
        const char* changes;
    } calls[] = {
        {0x3D02, 0x1111, 0x2222, NAME_OFF, "AX"},  // gives handle 5
        {0x3F00, 5, 4, 0x200, "AX"},
        {0x4000, 5, 2, 0x100, "AX"},
        {0x4201, 5, 0, 1, "AX DX"},
        {0x3E00, 5, 0x3333, 0x4444, ""},
        {0x3C00, 0x5555, 0x0020, NAME_OFF, "AX"},
        {0x3E00, 5, 0, 0, ""},
        {0x3E00, 5, 0, 0, "AX"},  // no longer open: error 6
        {0x0200, 0x1111, 0x2222, 'o', ""},
        {0x0900, 0x1111, 0x2222, 0x100, ""},
        {0x2501, 0x1111, 0x2222, 0x3333, ""},
        {0x3501, 0x1111, 0x2222, 0x3333, "BX ES"},
        {0x2A00, 0x1111, 0x2222, 0x3333, "AL CX DX"},
        {0x2C00, 0x1111, 0x2222, 0x3333, "CX DX"},
        {0x3000, 0x1111, 0x2222, 0x3333, "AX BX CX"},
    };
    const struct {
        const char* name;
        uint16_t CpuState::*reg;
    } registers[] = {{"AX", &CpuState::AX}, {"BX", &CpuState::BX}, {"CX", &CpuState::CX}, {"DX", &CpuState::DX},
                     {"SI", &CpuState::SI}, {"DI", &CpuState::DI}, {"BP", &CpuState::BP}, {"SP", &CpuState::SP},
                     {"CS", &CpuState::CS}, {"DS", &CpuState::DS}, {"ES", &CpuState::ES}, {"SS", &CpuState::SS}};
    testing::internal::CaptureStdout();
    for (const auto& c : calls) {
        cpu = CpuState{c.ax,   c.bx,   c.cx, c.dx, 0x5151, 0x5252, 0x5353, 0x5454, 0x5555, BUF_SEG,
                       0x5656, 0x5757, 1,    1,    1,      1,      1,      1,      1,      1};
        const CpuState before = cpu;
        dos_int(&cpu, 0x21);
        const std::string may(c.changes);
        for (const auto& r : registers) {
            uint16_t was = before.*r.reg, now = cpu.*r.reg;
            if (may.find("AL") != std::string::npos && r.reg == &CpuState::AX) was >>= 8, now >>= 8;
            if (may.find(r.name) == std::string::npos) {
                EXPECT_EQ(now, was) << r.name << " after AX=" << std::hex << c.ax;
            }
        }
        EXPECT_EQ(cpu.ZF + cpu.SF + cpu.OF + cpu.PF + cpu.AF + cpu.DF + cpu.IF, 7) << std::hex << c.ax;
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(DosServices, FailuresReportErrorCodes) {
    const fs::path outside = fs::path(dir.path()).parent_path() / "evil.dat";
    fs::remove(outside);
    const struct {
        uint16_t ax;
        const char* name;
        uint16_t error;
    } opens[] = {
        {0x3D00, "missing.dat", DOS_ERR_FILE_NOT_FOUND},  {0x3C00, "nofolder\\new.dat", DOS_ERR_PATH_NOT_FOUND},
        {0x3C00, "..\\evil.dat", DOS_ERR_PATH_NOT_FOUND}, {0x3D02, "..\\evil.dat", DOS_ERR_FILE_NOT_FOUND},
        {0x3C00, "C:\\evil.dat", DOS_ERR_PATH_NOT_FOUND},
    };
    for (const auto& o : opens) {
        open_name(o.ax, o.name);
        EXPECT_EQ(cpu.CF, 1) << o.name;
        EXPECT_EQ(cpu.AX, o.error) << o.name;
    }
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(fs::is_empty(dir.path()));

    for (uint16_t ax : {0x3E00, 0x3F00, 0x4000, 0x4200}) {
        for (uint16_t bx : {0, 4, 7, 20, 0xFFFF}) {
            int21(ax, bx, 1, 0);
            EXPECT_EQ(cpu.CF, 1);
            EXPECT_EQ(cpu.AX, DOS_ERR_HANDLE) << std::hex << ax << " " << bx;
        }
    }

    write_file(dir.file("A"), "abc");
    open_name(0x3D00, "A");
    int21(0x4200, cpu.AX, 0xFFFF, 0xFFF0);  // before the start
    EXPECT_EQ(cpu.CF, 1);
    EXPECT_EQ(cpu.AX, DOS_ERR_SEEK);

    testing::internal::CaptureStderr();
    int21(0x4E00, 0x1234);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "int21: unhandled AH=4Eh\n");
    EXPECT_EQ(cpu.CF, 1);
    EXPECT_EQ(cpu.AX, DOS_ERR_FUNCTION);
    EXPECT_EQ(cpu.BX, 0x1234);
}

// Only regular files open: a FIFO (which would wait for a writer), a
// device or a folder is refused at once, for reading and for writing. When
// the program then gives up on a file, the reason of its last failed open
// names it on stderr, and the failure lasts until the next game folder.
TEST_F(DosServices, OnlyRegularFilesOpenAndFailuresNameTheirReason) {
    ASSERT_EQ(mkfifo(dir.file("PIPE.DAT").c_str(), 0644), 0);
    fs::create_directory(dir.file("FOLDER.DAT"));
    fs::create_symlink("/dev/null", dir.file("NULL.DAT"));
    write_file(dir.file("OK.DAT"), "x");
    const struct {
        const char* name;
        bool opens;
        const char* reason;
    } cases[] = {
        {"pipe.dat", false, "PIPE.DAT: not a regular file"},
        {"folder.dat", false, "FOLDER.DAT: not a regular file"},
        {"null.dat", false, "NULL.DAT: not a regular file"},
        {"missing.dat", false, "missing.dat: No such file or directory"},
        {"ok.dat", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint16_t ax : {0x3D02, 0x3D00}) {  // last as the game opens its files
            const FifoDeadline deadline({dir.file("PIPE.DAT")}, "the open to pass the FIFO by");
            open_name(ax, c.name);
            EXPECT_EQ(cpu.CF, c.opens ? 0 : 1);
            EXPECT_EQ(cpu.AX, c.opens ? 5 : DOS_ERR_FILE_NOT_FOUND);
            if (c.opens) int21(0x3E00, 5);
        }
        if (c.opens) continue;
        testing::internal::CaptureStderr();
        dos_file_failed(c.name, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "game file " + dir.path() + "/" + c.reason + "\n");
        EXPECT_TRUE(dos_file_failure());
    }
    testing::internal::CaptureStderr();
    dos_file_failed("ok.dat", "sprite 3 (9 x 9 pixels) does not fit in memory");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "game file " + dir.path() + "/OK.DAT: sprite 3 (9 x 9 pixels) does not fit in memory\n");
    dos_set_game_dir(dir.path().c_str());
    EXPECT_FALSE(dos_file_failure());
}

// A folder of exactly n characters: `base` and parts of at most 150.
std::string folder_of(const std::string& base, size_t n) {
    std::string folder = base;
    while (n - folder.size() > 201) folder += "/" + std::string(150, 'f');
    return folder + "/" + std::string(n - folder.size() - 1, 'g');
}

// A name whose host path would be longer than the program holds (1,023
// bytes) does not open, with a reason that says so; it is never cut to a
// shorter name, such as VAK.DA beside VAK.DAT.
TEST_F(DosServices, PathsLongerThanTheProgramHoldsNeverOpenACutName) {
    const struct {
        size_t folder;
        const char* name;
        size_t bytes;  // of the whole path; 0 when it opens
    } cases[] = {
        {1015, "VAK.DAT", 0},    {1015, "C:.\\vak.dat", 0},    {1011, "SUB\\VAK.DAT", 0},    {1016, "VAK.DAT", 1024},
        {1016, "vak.dat", 1024}, {1012, "sub\\VAK.DAT", 1024}, {1020, "SUB\\VAK.DAT", 1032},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.folder) + " " + c.name);
        const std::string folder = folder_of(dir.path(), c.folder);
        ASSERT_EQ(folder.size(), c.folder);
        for (const char* file : {"VAK.DAT", "SUB/VAK.DAT"}) write_file(folder + "/" + file, "whole");
        for (const char* file : {"VAK.DA", "SUB/VAK.DA"}) write_file(folder + "/" + file, "cut");
        dos_set_game_dir(folder.c_str());
        open_name(0x3D00, c.name);
        ASSERT_EQ(cpu.CF, c.bytes ? 1 : 0);
        if (!c.bytes) {
            const uint16_t handle = cpu.AX;
            cpu.DS = BUF_SEG;
            int21(0x3F00, handle, 5, 0);
            std::string read;
            for (uint16_t i = 0; i < cpu.AX; ++i) read += char(mem_read8(BUF_SEG, i));
            EXPECT_EQ(read, "whole");
            int21(0x3E00, handle);
            continue;
        }
        EXPECT_EQ(cpu.AX, DOS_ERR_FILE_NOT_FOUND);
        testing::internal::CaptureStderr();
        dos_file_failed(c.name, nullptr);
        const std::string whole = folder + "/" + c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "game file " + whole.substr(0, 48) + "..." + whole.substr(whole.size() - 28) + ": too long (" +
                      std::to_string(c.bytes / 1000) + "," + std::to_string(c.bytes % 1000 + 1000).substr(1) +
                      " bytes; at most 1,023)\n");
    }
    dos_set_game_dir(dir.path().c_str());
}

TEST_F(DosServices, FifteenHandlesAtMost) {
    write_file(dir.file("F"), "x");
    for (uint16_t h = 5; h < 20; ++h) {
        open_name(0x3D00, "F");
        ASSERT_EQ(cpu.CF, 0);
        EXPECT_EQ(cpu.AX, h);
    }
    open_name(0x3D00, "F");
    EXPECT_EQ(cpu.CF, 1);
    EXPECT_EQ(cpu.AX, DOS_ERR_TOO_MANY_FILES);
    open_name(0x3C00, "G");  // a create that finds no handle leaves nothing behind
    EXPECT_EQ(cpu.AX, DOS_ERR_TOO_MANY_FILES);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
    int21(0x3E00, 9);
    open_name(0x3D00, "F");
    EXPECT_EQ(cpu.AX, 9);                  // the lowest free handle
    dos_set_game_dir(dir.path().c_str());  // closes them all
    open_name(0x3D00, "F");
    EXPECT_EQ(cpu.AX, 5);
}

TEST_F(DosServices, VectorsDateTimeAndVersion) {
    cpu.DS = 0x1234;
    uint32_t writes = guest_write_count;
    int21(0x2508, 0, 0, 0x5678);
    EXPECT_EQ(cpu.CF, 0);
    EXPECT_EQ(mem_read16(0, 0x20), 0x5678);
    EXPECT_EQ(mem_read16(0, 0x22), 0x1234);
    EXPECT_EQ(guest_write_count - writes, 4u);
    cpu.CF = 1;
    int21(0x3508);
    EXPECT_EQ(cpu.ES, 0x1234);
    EXPECT_EQ(cpu.BX, 0x5678);
    EXPECT_EQ(cpu.CF, 0);

    int21(0x2A00);
    EXPECT_EQ(cpu.CX, 1992);
    EXPECT_EQ(cpu.DX, 0x0A17);
    EXPECT_EQ(cpu.AX & 0xFF, 5);
    int21(0x2C00, 0, 9, 9);
    EXPECT_EQ(cpu.CX, 0);
    EXPECT_EQ(cpu.DX, 0);
    int21(0x3000, 9, 9);
    EXPECT_EQ(cpu.AX, 0x0005);
    EXPECT_EQ(cpu.BX, 0);
    EXPECT_EQ(cpu.CX, 0);
}

TEST_F(DosServices, ConsoleOutput) {
    put_string(BUF_SEG, 0xFFFC, "Hi $there$");
    cpu.DS = BUF_SEG;
    testing::internal::CaptureStdout();
    int21(0x0200, 0, 0, 'X');
    int21(0x0900, 0, 0, 0xFFFC);  // the string wraps round to offset 0
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "XHi ");

    // Without a '$' the scan stops after one whole segment.
    for (uint32_t i = 0; i < 0x10000; ++i) mem_write8(BUF_SEG, uint16_t(i), 'a');
    testing::internal::CaptureStdout();
    int21(0x0900, 0, 0, 0x10);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(0x10000, 'a'));
    EXPECT_EQ(cpu.CF, 0);
}

TEST_F(DosServices, VideoBiosAndOtherInterrupts) {
    // Mode 13h clears the planes; other modes leave the card alone.
    const struct {
        uint16_t ax;
        bool mode13;
    } modes[] = {{0x0013, true}, {0x0093, true}, {0x0003, false}, {0x0012, false}};
    for (const auto& m : modes) {
        vga_state.planes[2][0x1234] = 0x77;
        cpu.AX = m.ax;
        dos_int(&cpu, 0x10);
        EXPECT_EQ(vga_state.planes[2][0x1234], m.mode13 ? 0 : 0x77) << std::hex << m.ax;
    }
    cpu.AX = 0x0F00;
    cpu.BX = 0x7777;
    dos_int(&cpu, 0x10);
    EXPECT_EQ(cpu.AX, 0x2813);
    EXPECT_EQ(cpu.BX, 0x0077);

    CpuState before = cpu;
    testing::internal::CaptureStderr();
    dos_int(&cpu, 0x16);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "int 16h ignored\n");
    EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0);
}

TEST_F(DosServices, ExitGoesThroughTheHookOrEndsTheProcess) {
    dos_exit_hook = exit_to_main;
    if (setjmp(main_env) == 0) {
        int21(0x4C07);
        FAIL() << "AH=4Ch returned";
    }
    EXPECT_EQ(exit_code, 7);
    dos_exit_hook = nullptr;
    EXPECT_EXIT(int21(0x4CFE), testing::ExitedWithCode(0xFE), "");
}

}  // namespace
