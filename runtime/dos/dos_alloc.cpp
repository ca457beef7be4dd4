/*
 * Keeps the arena as one table of blocks in address order that cover it without gaps, so
 * neighbours in the table are also neighbours in memory. dos_heap_init lays down the single free
 * block that dos_alloc then splits and dos_free joins up again.
 */
#include "runtime/dos/dos_alloc.h"

#include <cstring>

namespace {

DosBlock blocks[DOS_MAX_BLOCKS];
int count = 0;

void remove_at(int i) {
    std::memmove(&blocks[i], &blocks[i + 1], sizeof(DosBlock) * size_t(count - i - 1));
    --count;
}

// Matches only blocks in use, so freeing a segment twice gives -1.
int find_in_use(uint16_t segment) {
    for (int i = 0; i < count; ++i)
        if (blocks[i].segment == segment && blocks[i].in_use) return i;
    return -1;
}

}  // namespace

void dos_heap_init(uint16_t start, uint16_t end) {
    // A heap start at or beyond the end leaves an empty arena rather than a
    // block that wraps around the 16-bit paragraph count.
    uint16_t size = start < end ? uint16_t(end - start) : 0;
    blocks[0] = DosBlock{start, size, 0, 0};
    count = size ? 1 : 0;
}

uint16_t dos_alloc(uint32_t bytes) {
    // In 64 bits so that sizes near 4 GiB do not wrap to a small request.
    uint64_t n = bytes == 0 ? 1 : (uint64_t(bytes) + 15) >> 4;
    for (int i = 0; i < count; ++i) {
        DosBlock& b = blocks[i];
        if (b.in_use || b.paragraphs < n) continue;
        // A 20-byte request needs 2 paragraphs: a free block of 10 at 0x1000 becomes 2 at 0x1000
        // and a free 8 at 0x1002.
        if (b.paragraphs > n) {
            if (count == DOS_MAX_BLOCKS) return 0;
            std::memmove(&blocks[i + 2], &blocks[i + 1], sizeof(DosBlock) * size_t(count - i - 1));
            blocks[i + 1] = DosBlock{uint16_t(b.segment + n), uint16_t(b.paragraphs - n), 0, 0};
            ++count;
            b.paragraphs = uint16_t(n);
        }
        b.in_use = 1;
        b.requested_bytes = bytes;
        return b.segment;
    }
    return 0;
}

int dos_free(uint16_t segment) {
    int i = find_in_use(segment);
    if (i < 0) return -1;
    blocks[i].in_use = 0;
    blocks[i].requested_bytes = 0;
    // The following block is joined first, since removing entry i + 1 leaves i and i - 1 valid for
    // the second join.
    if (i + 1 < count && !blocks[i + 1].in_use) {
        blocks[i].paragraphs = uint16_t(blocks[i].paragraphs + blocks[i + 1].paragraphs);
        remove_at(i + 1);
    }
    if (i > 0 && !blocks[i - 1].in_use) {
        blocks[i - 1].paragraphs = uint16_t(blocks[i - 1].paragraphs + blocks[i].paragraphs);
        remove_at(i);
    }
    return 0;
}

// The size as requested, not rounded to paragraphs; 0 also for a zero-byte request, which still
// holds one paragraph.
uint32_t dos_block_bytes(uint16_t segment) {
    int i = find_in_use(segment);
    return i < 0 ? 0 : blocks[i].requested_bytes;
}

uint16_t dos_largest_free() {
    uint16_t best = 0;
    for (int i = 0; i < count; ++i)
        if (!blocks[i].in_use && blocks[i].paragraphs > best) best = blocks[i].paragraphs;
    return best;
}

int dos_block_count() { return count; }
const DosBlock& dos_block(int index) { return blocks[index]; }
