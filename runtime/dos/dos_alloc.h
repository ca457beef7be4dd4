// The DOS memory arena: whole paragraphs from the end of the loaded program
// up to paragraph 0xA000, allocated first-fit. The block list lives in the
// host; the DOS program sees only the segments it is given.
#pragma once
#include <cstdint>

struct DosBlock {
    uint16_t segment;
    uint16_t paragraphs;
    uint32_t requested_bytes;  // 0 for a free block
    uint8_t in_use;
};

constexpr int DOS_MAX_BLOCKS = 1024;

void dos_heap_init(uint16_t start_paragraph, uint16_t end_paragraph);
uint16_t dos_alloc(uint32_t bytes);  // segment, or 0
int dos_free(uint16_t segment);      // 0, or -1 when no allocated block starts there
uint32_t dos_block_bytes(uint16_t segment);
uint16_t dos_largest_free();

// The list as it stands (for tests and diagnostics).
int dos_block_count();
const DosBlock& dos_block(int index);
