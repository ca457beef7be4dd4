// Files read back by the tests: every byte a file holds, as text or as
// bytes, or its last bytes; nothing when it cannot be opened. A file that
// a running program is still writing is looked into with GrowingFile.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

std::string read_file(const std::string& path);
std::vector<uint8_t> read_bytes(const std::string& path);
// The last `bytes` bytes of the file, all of it when it is shorter.
std::string read_tail(const std::string& path, size_t bytes);
// The file's size in bytes; 0 when there is no such file.
uintmax_t file_bytes(const std::string& path);

// A file that another process is still writing (the call trace of a
// headless run grows by up to tens of megabytes a second), looked into as it
// grows. Each look reads only what was added since the one before, and no
// further than the size the file had when the look began: reading the
// whole file to its end at every look would chase an end that a program
// given more of the machine than the test keeps moving, and never return.
class GrowingFile {
public:
    explicit GrowingFile(std::string path) : path_(std::move(path)) {}
    // Whether `text` has been written by now (always the same text).
    bool holds(const std::string& text);

private:
    std::string path_;
    uintmax_t looked_ = 0;  // the bytes looked at so far
    std::string tail_;      // the last of them, for a text cut across two looks
    bool found_ = false;
};
