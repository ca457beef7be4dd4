/*
 * Builds deterministic game data in memory, turns it into file bytes and reads such bytes back.
 * The make functions draw from a seeded generator, the encode functions lay the result out in file
 * order, and the parse functions walk the same layout, so a change of order or field size has to
 * be made on both sides. Sprites carry both pixels and stored bytes, and the RLE pair converts
 * between them.
 */
#include "game_files.h"

#include <strings.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

struct Rng {
    uint32_t s;
    uint32_t next() {
        s = s * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped, which leaves values below 2^24.
        return s >> 8;
    }
};

std::vector<uint8_t> random_bytes(Rng& r, size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t(r.next());
    return v;
}

void put16(std::vector<uint8_t>& v, uint16_t w) {
    v.push_back(uint8_t(w));
    v.push_back(uint8_t(w >> 8));
}
uint16_t get16(const std::vector<uint8_t>& v, size_t at) { return uint16_t(v[at] | v[at + 1] << 8); }

}  // namespace

VakDat make_vak_dat(uint32_t seed) {
    Rng r{seed};
    VakDat v;
    v.palette.resize(gd::PALETTE_BYTES);
    for (uint8_t& c : v.palette) c = uint8_t(r.next() % 61);
    const int counts[4] = {5, 0, 127, 1};
    for (int k = 0; k < gd::enemy_path::count; ++k) {
        // For k from 0 to 3 the headers are 0x05, 0x80, 0x7F and 0x81, which covers an empty path
        // and the largest count seven bits can hold.
        v.paths[k].header = uint8_t(counts[k] | (k % 2 ? 0x80 : 0));
        for (int i = 0; i < counts[k]; ++i) {
            // The subtraction is unsigned and wraps below zero; the cast to int16_t brings it back
            // into -200 to 499, so a remainder of 0 gives -200.
            v.paths[k].x.push_back(int16_t(r.next() % 700 - 200));
            v.paths[k].y.push_back(int16_t(r.next() % 500 - 100));
        }
    }
    v.font8x8 = random_bytes(r, gd::FONT8X8_BYTES);
    v.font8x16 = random_bytes(r, gd::FONT8X16_BYTES);
    v.initial = random_bytes(r, gd::JAMO_INITIAL_SETS * gd::JAMO_INITIAL_SET_BYTES);
    v.medial = random_bytes(r, gd::JAMO_MEDIAL_SETS * gd::JAMO_MEDIAL_SET_BYTES);
    v.final_ = random_bytes(r, gd::JAMO_FINAL_SETS * gd::JAMO_FINAL_SET_BYTES);
    return v;
}

std::vector<uint8_t> rle_encode(const std::vector<uint8_t>& px) {
    std::vector<uint8_t> out{0x00, 0x80, 0x44, 0x00};  // zero-length literal, run, literal
    size_t i = 0;
    while (i < px.size()) {
        // A run stops at 127, the most a packet's seven count bits can hold, so 130 equal bytes
        // become runs of 127 and 3.
        size_t run = 1;
        while (i + run < px.size() && px[i + run] == px[i] && run < 127) ++run;
        if (run >= 3) {
            out.push_back(uint8_t(0x80 | run));
            out.push_back(px[i]);
            i += run;
            out.push_back(0x80);  // another empty run between packets
            out.push_back(0x45);
            continue;
        }
        size_t lit = 0;
        while (i + lit < px.size() && lit < 127) {
            // Literals end where three equal bytes start, leaving those to a run packet. This
            // can't happen at the first byte, since the run there was shorter than 3, so each pass
            // takes at least one byte.
            if (i + lit + 2 < px.size() && px[i + lit] == px[i + lit + 1] && px[i + lit] == px[i + lit + 2]) break;
            ++lit;
        }
        out.push_back(uint8_t(lit));
        out.insert(out.end(), px.begin() + long(i), px.begin() + long(i + lit));
        i += lit;
    }
    return out;
}

std::vector<uint8_t> rle_decode(const std::vector<uint8_t>& s, size_t wanted) {
    std::vector<uint8_t> out;
    size_t at = 0;
    while (out.size() < wanted && at < s.size()) {
        uint8_t c = s[at];
        size_t len = c & 0x7F;
        if (c & 0x80) {
            if (at + 1 >= s.size()) break;
            for (size_t i = 0; i < len && out.size() < wanted; ++i) out.push_back(s[at + 1]);
            // A run packet is two bytes even when its length is 0, so its value byte has to be
            // skipped as well.
            at += 2;
        } else {
            for (size_t i = 0; i < len && out.size() < wanted && at + 1 + i < s.size(); ++i)
                out.push_back(s[at + 1 + i]);
            at += 1 + len;
        }
    }
    out.resize(wanted, 0);
    return out;
}

std::vector<SpriteFile> make_sprites(uint32_t seed) {
    Rng r{seed ^ 0x5EED};
    std::vector<SpriteFile> v(gd::sprite_rec::count);
    for (int n = 0; n < gd::sprite_rec::count; ++n) {
        SpriteFile& s = v[size_t(n)];
        // Every ninth sprite from 4 on has no width. These also satisfy n % 3 == 1, so they are
        // stored as RLE with just the four lead-in bytes.
        s.width = uint16_t(n % 9 == 4 ? 0 : n % 13 + 1);
        s.height = uint16_t(n % 7 + 1);
        s.pixels.resize(size_t(s.width) * s.height);
        // bands of one colour so that RLE has runs, with stray pixels
        for (size_t i = 0; i < s.pixels.size(); ++i)
            s.pixels[i] = r.next() % 5 == 0 ? uint8_t(r.next()) : uint8_t(n + (i / 7));
        if (n % 3 == 1) {
            s.stored = rle_encode(s.pixels);
            s.packed_size = uint16_t(s.stored.size());
        } else {
            s.stored = s.pixels;
            s.packed_size = 0;
        }
    }
    return v;
}

std::vector<uint8_t> encode_vak_dat(const VakDat& v) {
    std::vector<uint8_t> out(v.palette);
    for (const PathRecord& p : v.paths) {
        out.push_back(p.header);
        for (int16_t x : p.x) put16(out, uint16_t(x));
        for (int16_t y : p.y) put16(out, uint16_t(y));
    }
    for (const auto* part : {&v.font8x8, &v.font8x16, &v.initial, &v.medial, &v.final_})
        out.insert(out.end(), part->begin(), part->end());
    return out;
}

std::vector<uint8_t> encode_vsprite_pat(const std::vector<SpriteFile>& sprites, size_t gap) {
    std::vector<uint8_t> out;
    for (const SpriteFile& s : sprites) out.insert(out.end(), s.stored.begin(), s.stored.end());
    // The gap can have any length because the reader finds the directory by counting back from the
    // end of the file.
    out.insert(out.end(), gap, 0xEE);
    for (const SpriteFile& s : sprites) {
        put16(out, s.width);
        put16(out, s.height);
        put16(out, s.packed_size);
    }
    return out;
}

// When this returns false, the fields read before the short block keep their new values. Bytes
// after the last block are ignored.
bool parse_vak_dat(const std::vector<uint8_t>& b, VakDat* v) {
    size_t at = 0;
    auto take = [&](size_t n, std::vector<uint8_t>* dst) {
        if (at + n > b.size()) return false;
        dst->assign(b.begin() + long(at), b.begin() + long(at + n));
        at += n;
        return true;
    };
    if (!take(gd::PALETTE_BYTES, &v->palette)) return false;
    for (PathRecord& p : v->paths) {
        if (at >= b.size()) return false;
        p.header = b[at++];
        size_t n = p.header & 0x7F;
        // Each point takes four bytes, with all x words before all y words: for n = 5 the y words
        // start 10 bytes in and the points end at 20.
        if (at + 4 * n > b.size()) return false;
        p.x.clear();
        p.y.clear();
        for (size_t i = 0; i < n; ++i) p.x.push_back(int16_t(get16(b, at + 2 * i)));
        for (size_t i = 0; i < n; ++i) p.y.push_back(int16_t(get16(b, at + 2 * n + 2 * i)));
        at += 4 * n;
    }
    return take(gd::FONT8X8_BYTES, &v->font8x8) && take(gd::FONT8X16_BYTES, &v->font8x16) &&
           take(gd::JAMO_INITIAL_SETS * gd::JAMO_INITIAL_SET_BYTES, &v->initial) &&
           take(gd::JAMO_MEDIAL_SETS * gd::JAMO_MEDIAL_SET_BYTES, &v->medial) &&
           take(gd::JAMO_FINAL_SETS * gd::JAMO_FINAL_SET_BYTES, &v->final_);
}

std::vector<SpriteFile> parse_vsprite_pat(const std::vector<uint8_t>& b) {
    std::vector<SpriteFile> v(gd::sprite_rec::count);
    if (b.size() < gd::sprite_rec::directory_bytes) return v;
    size_t dir = b.size() - gd::sprite_rec::directory_bytes, at = 0;
    for (size_t n = 0; n < gd::sprite_rec::count; ++n) {
        SpriteFile& s = v[n];
        s.width = get16(b, dir + 6 * n);
        s.height = get16(b, dir + 6 * n + 2);
        s.packed_size = get16(b, dir + 6 * n + 4);
        size_t size = size_t(s.width) * s.height, stored = s.packed_size ? s.packed_size : size;
        // The directory holds no offsets, so each sprite starts where the previous one ended. The
        // clamp keeps an oversized entry from reading into the directory, and the missing pixels
        // become zeros below.
        if (at + stored > dir) stored = dir > at ? dir - at : 0;
        s.stored.assign(b.begin() + long(at), b.begin() + long(at + stored));
        at += stored;
        s.pixels = s.packed_size ? rle_decode(s.stored, size) : s.stored;
        s.pixels.resize(size, 0);
    }
    return v;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

std::string find_file(const std::string& folder, const std::string& name) {
    std::error_code ec;
    // With an error code passed in, a folder that can't be opened gives an empty loop and the ""
    // result instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (strcasecmp(e.path().filename().string().c_str(), name.c_str()) == 0) return e.path().string();
    return "";
}
