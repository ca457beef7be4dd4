// The built-in image of the loaded DOS program: 118,640 bytes, zero except
// for the data that the tables of this folder place in it. Each table
// belongs to one module of the program and lists every datum next to the
// name of the variable it initialises.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

constexpr uint32_t BUILTIN_IMAGE_BYTES = 118640;

struct ImageDatum {
    uint32_t offset;  // image offset of the first byte
    const char* name;
    std::vector<uint8_t> bytes;
};

struct ImageTable {
    const char* module;
    const std::vector<ImageDatum>* data;
    // An underlay is laid down first and may be covered by the data of
    // other tables (the module segment words share their ranges with the
    // modules' texts); no two other data overlap.
    bool underlay = false;
};

// The image, assembled from the tables on first use.
const uint8_t* builtin_image();

// Every table that goes into the image.
const std::vector<ImageTable>& builtin_image_tables();

// Lays the tables, in order, into a zeroed image of BUILTIN_IMAGE_BYTES
// bytes. A datum that runs past the end is not written; the result lists
// every such datum (none for sound tables). builtin_image() ends the
// program with their names when its own tables have any.
std::vector<const ImageDatum*> assemble_image(const std::vector<ImageTable>& tables, uint8_t* image);

// ---- building data ------------------------------------------------------------
namespace image {

constexpr uint32_t DGROUP = 0x1ADF0;   // DGROUP paragraph 0x1ADF
constexpr uint32_t BLITTER = 0x10A70;  // blitter module paragraph 0x10A7

inline ImageDatum u8(uint32_t offset, const char* name, uint8_t v) { return {offset, name, {v}}; }
inline ImageDatum u16(uint32_t offset, const char* name, uint16_t v) {
    return {offset, name, {uint8_t(v), uint8_t(v >> 8)}};
}
inline ImageDatum u32(uint32_t offset, const char* name, uint32_t v) {
    return {offset, name, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
}
inline ImageDatum bytes(uint32_t offset, const char* name, std::initializer_list<uint8_t> v) {
    return {offset, name, std::vector<uint8_t>(v)};
}
inline ImageDatum words(uint32_t offset, const char* name, std::initializer_list<uint16_t> v) {
    ImageDatum d{offset, name, {}};
    for (uint16_t w : v) {
        d.bytes.push_back(uint8_t(w));
        d.bytes.push_back(uint8_t(w >> 8));
    }
    return d;
}
// A NUL-terminated text.
inline ImageDatum text(uint32_t offset, const char* name, std::string_view s) {
    ImageDatum d{offset, name, std::vector<uint8_t>(s.begin(), s.end())};
    d.bytes.push_back(0);
    return d;
}

}  // namespace image
