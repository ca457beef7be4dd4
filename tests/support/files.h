// Whole files read back by the tests: every byte a file holds, as text or
// as bytes; nothing when it cannot be opened.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

std::string read_file(const std::string& path);
std::vector<uint8_t> read_bytes(const std::string& path);
