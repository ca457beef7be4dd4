#include "support/files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

// A block at a time, into room for the size the file has: read a byte at
// a time, through the stream's iterator, a 900 KB picture took a tenth of
// a second in the sanitizer build. (A file that grows meanwhile, or has no
// size, as a FIFO, is read to its end all the same.)
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string s;
    s.reserve(size_t(file_bytes(path)));
    char buf[1 << 16];
    while (f.read(buf, sizeof buf) || f.gcount() > 0) s.append(buf, size_t(f.gcount()));
    return s;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    const std::string bytes = read_file(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string read_tail(const std::string& path, size_t bytes) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = f.tellg();
    if (size <= 0) return "";
    const std::streamoff from = std::max<std::streamoff>(0, size - std::streamoff(bytes));
    f.seekg(from);
    std::string s(size_t(size - from), '\0');
    f.read(s.data(), std::streamsize(s.size()));
    s.resize(size_t(f.gcount()));
    return s;
}

uintmax_t file_bytes(const std::string& path) {
    std::error_code e;
    const uintmax_t size = std::filesystem::file_size(path, e);
    return e ? 0 : size;
}

bool GrowingFile::holds(const std::string& text) {
    if (found_) return true;
    const uintmax_t size = file_bytes(path_);
    if (size <= looked_) return false;
    std::ifstream f(path_, std::ios::binary);
    f.seekg(std::streamoff(looked_));
    char buf[1 << 16];
    while (looked_ < size) {
        f.read(buf, std::streamsize(std::min<uintmax_t>(sizeof buf, size - looked_)));
        const std::streamsize n = f.gcount();
        if (n <= 0) break;
        looked_ += uintmax_t(n);
        tail_.append(buf, size_t(n));
        if (tail_.find(text) != std::string::npos) return found_ = true;
        tail_.erase(0, tail_.size() - std::min(tail_.size(), text.empty() ? 0 : text.size() - 1));
    }
    return false;
}
