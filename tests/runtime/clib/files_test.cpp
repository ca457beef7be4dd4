// The file natives over host files in a temporary game folder.
#include "support/files.h"

#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "clib_support.h"
#include "runtime/host/quit.h"
#include "support/processes.h"
#include "support/waits.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t NAME = 0x3000, MODE = 0x3100, BUF_SEG = 0x6000;

class ClibFiles : public ClibTest {
protected:
    void write_file(const std::string& name, const std::string& bytes) {
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
    }
    std::string read_file(const std::string& name) { return ::read_file(dir.file(name)); }
    // fopen; gives the FILE pointer as segment << 16 | offset.
    uint32_t open(const std::string& name, const std::string& mode) {
        put_string(cpu.DS, NAME, name);
        put_string(cpu.DS, MODE, mode);
        call_native("fopen", {NAME, cpu.DS, MODE, cpu.DS});
        return dxax();
    }
    uint8_t flags(uint32_t file) { return mem_read8(uint16_t(file >> 16), uint16_t(file + CLIB_FILE_FLAGS)); }
    uint16_t read(uint32_t file, uint16_t buf_off, uint16_t size, uint16_t count) {
        call_native("fread", {buf_off, BUF_SEG, size, count, uint16_t(file), uint16_t(file >> 16)});
        return cpu.AX;
    }
    uint16_t seek(uint32_t file, int32_t offset, uint16_t origin) {
        call_native("fseek",
                    {uint16_t(file), uint16_t(file >> 16), uint16_t(offset), uint16_t(uint32_t(offset) >> 16), origin});
        return cpu.AX;
    }
    uint16_t close(uint32_t file) {
        call_native("fclose", {uint16_t(file), uint16_t(file >> 16)});
        return cpu.AX;
    }
};

TEST_F(ClibFiles, OpenModesGiveFlagsAndHandle) {
    write_file("DATA.BIN", "0123456789");
    const struct {
        const char* mode;
        uint8_t flags;
        const char* after_write;  // file contents after writing "ab" and closing
    } cases[] = {
        {"r", 0x01, "0123456789"},  {"rb", 0x01, "0123456789"},  {"rt", 0x01, "0123456789"},
        {"r+", 0x03, "ab23456789"}, {"w", 0x02, "ab"},           {"w+", 0x03, "ab"},
        {"wb", 0x02, "ab"},         {"a", 0x02, "0123456789ab"}, {"a+", 0x03, "0123456789ab"},
    };
    put_string(BUF_SEG, 0, "ab");
    for (const auto& c : cases) {
        write_file("DATA.BIN", "0123456789");
        const uint32_t f = open("data.bin", c.mode);
        ASSERT_EQ(f, uint32_t(clib_file_block()) << 16) << c.mode;  // the first slot
        EXPECT_EQ(flags(f), c.flags) << c.mode;
        EXPECT_EQ(mem_read8(uint16_t(f >> 16), CLIB_FILE_HANDLE), 5);
        call_native("fwrite", {0, BUF_SEG, 1, 2, uint16_t(f), uint16_t(f >> 16)});
        EXPECT_EQ(cpu.AX, c.flags & CLIB_FILE_WRITE ? 2 : 0) << c.mode;
        EXPECT_EQ(close(f), 0) << c.mode;
        EXPECT_EQ(read_file("DATA.BIN"), c.after_write) << c.mode;
        for (uint16_t i = 0; i < CLIB_FILE_RECORD; ++i) EXPECT_EQ(mem_read8(clib_file_block(), i), 0);
    }
    EXPECT_EQ(open("missing.bin", "rb"), 0u);
    EXPECT_EQ(open("..\\DATA.BIN", "rb"), 0u);
    EXPECT_EQ(open("sub\\new.bin", "w"), 0u);
    EXPECT_TRUE(fs::exists(dir.file("DATA.BIN")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

TEST_F(ClibFiles, TwentySlots) {
    write_file("F", "x");
    const uint16_t block = clib_file_block();
    for (uint16_t slot = 0; slot < CLIB_FILES; ++slot) {
        EXPECT_EQ(open("F", "r"), uint32_t(block) << 16 | slot * 16u);
        EXPECT_EQ(mem_read8(block, uint16_t(slot * 16 + CLIB_FILE_HANDLE)), slot + 5);
    }
    EXPECT_EQ(open("F", "r"), 0u);
    EXPECT_EQ(close(uint32_t(block) << 16 | 7 * 16), 0);
    EXPECT_EQ(open("F", "r"), uint32_t(block) << 16 | 7 * 16);
}

TEST_F(ClibFiles, ReadingSetsEndOfFileAndSeekClearsIt) {
    std::string data(1000, 0);
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    write_file("BIG", data);
    uint32_t f = open("BIG", "rb");
    EXPECT_EQ(read(f, 0xFFF0, 300, 10), 3);  // 1,000 bytes: three whole items
    EXPECT_EQ(flags(f), CLIB_FILE_READ | CLIB_FILE_EOF);
    for (uint16_t i = 0; i < 1000; ++i)  // the buffer offset wraps within the segment
        ASSERT_EQ(mem_read8(BUF_SEG, uint16_t(0xFFF0 + i)), uint8_t(i * 7)) << i;
    EXPECT_EQ(seek(f, 0, 0), 0);
    EXPECT_EQ(flags(f), CLIB_FILE_READ);
    EXPECT_EQ(read(f, 0, 4096, 2), 0);  // fewer bytes than one item
    EXPECT_EQ(seek(f, -2, 2), 0);
    EXPECT_EQ(read(f, 0x100, 1, 5), 2);
    EXPECT_EQ(mem_read8(BUF_SEG, 0x100), uint8_t(998 * 7));
    EXPECT_EQ(seek(f, 10, 0), 0);
    EXPECT_EQ(seek(f, 5, 1), 0);
    EXPECT_EQ(read(f, 0x200, 1, 1), 1);
    EXPECT_EQ(mem_read8(BUF_SEG, 0x200), uint8_t(15 * 7));
    EXPECT_EQ(read(f, 0x200, 0, 1), 0);  // size 0
    EXPECT_EQ(seek(f, 0, 3), 0xFFFF);    // origin above 2
    EXPECT_EQ(seek(f, -5, 0), 0xFFFF);   // a failed host seek
    EXPECT_EQ(flags(f), CLIB_FILE_READ);
}

TEST_F(ClibFiles, LongReadsCrossTheHostPieces) {
    std::string data(10000, 0);
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 13 + i / 256);
    write_file("LONG", data);
    const uint32_t f = open("LONG", "rb");
    EXPECT_EQ(read(f, 0x0100, 9000, 1), 1);
    for (uint16_t i = 0; i < 9000; ++i) ASSERT_EQ(mem_read8(BUF_SEG, uint16_t(0x0100 + i)), uint8_t(data[i])) << i;
    EXPECT_EQ(flags(f), CLIB_FILE_READ);
    EXPECT_EQ(read(f, 0x4000, 500, 3), 2);  // 1,000 bytes were left
    for (uint16_t i = 0; i < 1000; ++i)
        ASSERT_EQ(mem_read8(BUF_SEG, uint16_t(0x4000 + i)), uint8_t(data[9000 + i])) << i;
    EXPECT_EQ(flags(f), CLIB_FILE_READ | CLIB_FILE_EOF);
}

// A read that the end of its file cuts short gives one line naming the
// file and what that read missed, once per file (whatever name opens it)
// until the next game folder; a read that ends at the end of the file
// gives none. What the program gets stays as above.
TEST_F(ClibFiles, ShortReadsAreReportedOncePerFile) {
    write_file("A.DAT", std::string(1000, 'a'));
    write_file("B.DAT", std::string(5000, 'b'));
    const std::string line_end = " short of a record the game reads; playing on\n";
    testing::internal::CaptureStderr();
    uint32_t f = open("a.dat", "rb");
    EXPECT_EQ(read(f, 0, 100, 10), 10);  // exactly to the end
    EXPECT_EQ(seek(f, 700, 0), 0);
    EXPECT_EQ(read(f, 0, 250, 2), 1);  // 300 bytes of 500
    EXPECT_EQ(read(f, 0, 1, 1), 0);    // nothing left
    EXPECT_EQ(close(f), 0);
    f = open("A.DAT", "rb");
    EXPECT_EQ(seek(f, 999, 0), 0);
    EXPECT_EQ(read(f, 0, 2, 1), 0);
    EXPECT_EQ(close(f), 0);
    f = open("b.dat", "rb");
    EXPECT_EQ(read(f, 0, 9000, 1), 0);  // 5,000 bytes in two host pieces
    EXPECT_EQ(close(f), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "game file " + dir.path() + "/A.DAT: ends 200 bytes" + line_end +
                                                          "game file " + dir.path() + "/B.DAT: ends 4000 bytes" +
                                                          line_end);

    dos_set_game_dir(dir.path().c_str());
    testing::internal::CaptureStderr();
    f = open("A.DAT", "rb");
    EXPECT_EQ(seek(f, 999, 0), 0);
    EXPECT_EQ(read(f, 0, 2, 1), 0);
    EXPECT_EQ(close(f), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "game file " + dir.path() + "/A.DAT: ends 1 byte" + line_end);
}

TEST_F(ClibFiles, InvalidFilePointers) {
    write_file("F", "x");
    const uint32_t f = open("F", "r");
    const uint16_t block = clib_file_block();
    const uint32_t bad[] = {0, uint32_t(block) << 16 | 8, uint32_t(block) << 16 | 320,
                            uint32_t(block) << 16 | 16 /* closed */, uint32_t(block + 1) << 16};
    for (uint32_t p : bad) {
        EXPECT_EQ(close(p), 0xFFFF) << std::hex << p;
        EXPECT_EQ(read(p, 0, 1, 1), 0);
        EXPECT_EQ(seek(p, 0, 0), 0xFFFF);
        call_native("fwrite", {0, BUF_SEG, 1, 1, uint16_t(p), uint16_t(p >> 16)});
        EXPECT_EQ(cpu.AX, 0);
    }
    EXPECT_EQ(close(f), 0);
    EXPECT_EQ(close(f), 0xFFFF);  // already closed
}

TEST_F(ClibFiles, ReplacedFileAppearsOnlyWhenClosed) {
    write_file("SCORE.DAT", "old");
    const uint32_t f = open("score.dat", "wb");
    for (uint16_t i = 0; i < 300; ++i) mem_write8(BUF_SEG, i, uint8_t(i));
    call_native("fwrite", {0, BUF_SEG, 100, 3, uint16_t(f), uint16_t(f >> 16)});
    EXPECT_EQ(cpu.AX, 3);
    EXPECT_EQ(read_file("SCORE.DAT"), "old");
    EXPECT_EQ(close(f), 0);
    const std::string now = read_file("SCORE.DAT");
    ASSERT_EQ(now.size(), 300u);
    EXPECT_EQ(uint8_t(now[299]), 299 & 0xFF);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);

    // What is not a regular file is never replaced: the open fails and
    // leaves what was there (here a folder of that name).
    fs::create_directory(dir.file("HISCORE"));
    EXPECT_EQ(open("hiscore", "w"), 0u);
    EXPECT_TRUE(fs::is_directory(dir.file("HISCORE")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);
}

// A second SIGTERM, SIGINT or SIGHUP from another process, after the
// grace in which any signal is the first one's request, ends the run at
// once, wherever the save is: the table is then exactly
// one file, the old one until the replacement is in place and the new one
// after, with no temporary file beside it.
TEST_F(ClibFiles, SecondSignalDuringASaveLeavesOneWholeFile) {
    for (uint16_t i = 0; i < 85; ++i) mem_write8(BUF_SEG, i, uint8_t('n'));
    enum Moment { OPENED, WRITTEN, CLOSED };
    const struct {
        const char* what;
        Moment moment;
        const char* table;
    } moments[] = {
        {"after fopen", OPENED, "old"},
        {"after fwrite", WRITTEN, "old"},
        {"after fclose", CLOSED, nullptr},  // the new table
    };
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        for (const auto& m : moments) {
            SCOPED_TRACE(std::string(strsignal(sig)) + " " + m.what);
            write_file("SCORE.DAT", "old");
            EXPECT_EXIT(
                {
                    end_by_deadline("the second signal to end the run");
                    quit_signals_install();
                    raise(sig);  // the first: an orderly end is asked for
                    const uint32_t f = open("score.dat", "wb");
                    if (m.moment >= WRITTEN) call_native("fwrite", {0, BUF_SEG, 17, 5, uint16_t(f), uint16_t(f >> 16)});
                    if (m.moment >= CLOSED) close(f);
                    // The second, once the grace is over.
                    std::this_thread::sleep_for(std::chrono::milliseconds(QUIT_SIGNAL_GRACE_MS + 50));
                    signal_from_another_process(getpid(), sig);
                    std::exit(0);
                },
                testing::KilledBySignal(sig), "");
            ASSERT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
            EXPECT_EQ(read_file("SCORE.DAT"), m.table ? m.table : std::string(85, 'n'));
        }
}

TEST_F(ClibFiles, FindFirstFillsTheRecord) {
    write_file("score.dat", std::string(1234, 'x'));
    constexpr uint16_t REC = 0x4000;
    for (uint16_t i = 0; i < 43; ++i) mem_write8(cpu.DS, uint16_t(REC + i), 0xEE);
    put_string(cpu.DS, NAME, "SCORE.DAT");
    call_native("_dos_findfirst", {NAME, cpu.DS, 0x16, REC, cpu.DS});
    EXPECT_EQ(cpu.AX, 0);
    EXPECT_EQ(mem_read8(cpu.DS, REC + 21), 0x20);
    EXPECT_EQ(mem_read32(cpu.DS, REC + 22), 0u);  // time and date
    EXPECT_EQ(mem_read32(cpu.DS, REC + 26), 1234u);
    EXPECT_EQ(get_string(cpu.DS, REC + 30), "SCORE.DAT");
    EXPECT_EQ(mem_read8(cpu.DS, REC + 0), 0);

    // A longer host name keeps its first twelve characters.
    write_file("Longer-Name.data", "ab");
    for (uint16_t i = 0; i < 43; ++i) mem_write8(cpu.DS, uint16_t(REC + i), 0xEE);
    put_string(cpu.DS, NAME, "longer-name.DATA");
    call_native("_dos_findfirst", {NAME, cpu.DS, 0, REC, cpu.DS});
    EXPECT_EQ(cpu.AX, 0);
    EXPECT_EQ(get_string(cpu.DS, REC + 30), "LONGER-NAME.");
    EXPECT_EQ(mem_read32(cpu.DS, REC + 26), 2u);

    mem_write8(cpu.DS, REC, 0xEE);
    put_string(cpu.DS, NAME, "NONE.DAT");
    call_native("_dos_findfirst", {NAME, cpu.DS, 0, REC, cpu.DS});
    EXPECT_EQ(cpu.AX, 2);
    EXPECT_EQ(mem_read8(cpu.DS, REC), 0xEE);  // nothing written
}

TEST_F(ClibFiles, PutsWritesALine) {
    put_string(cpu.DS, NAME, "hello");
    testing::internal::CaptureStdout();
    call_native("puts", {NAME, cpu.DS});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello\n");
    EXPECT_EQ(cpu.AX, 0);
}

}  // namespace
