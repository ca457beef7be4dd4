// The DOS memory arena: first-fit paragraph allocation, splitting and
// merging, the 1,024-entry list, and requests and arenas at the edges of
// the 16- and 32-bit ranges.
#include <gtest/gtest.h>

#include "runtime/dos/dos_alloc.h"

namespace {

constexpr uint16_t HEAP = 0x38CD;  // heap start with the built-in image
constexpr uint16_t END = 0xA000;

// The list tiles [start, end) in ascending order, free blocks carry no
// requested bytes, and no two free blocks are neighbours.
void expect_tiling(uint16_t start, uint16_t end) {
    uint32_t at = start;
    for (int i = 0; i < dos_block_count(); ++i) {
        const DosBlock& b = dos_block(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(b.segment, at);
        EXPECT_GT(b.paragraphs, 0);
        EXPECT_TRUE(b.in_use || b.requested_bytes == 0);
        EXPECT_TRUE(i == 0 || b.in_use || dos_block(i - 1).in_use);
        at += b.paragraphs;
    }
    EXPECT_EQ(at, end);
}

class Arena : public ::testing::Test {
protected:
    void SetUp() override { dos_heap_init(HEAP, END); }
};

}  // namespace

TEST_F(Arena, StartsAsOneFreeBlockUpToTheVgaWindow) {
    ASSERT_EQ(dos_block_count(), 1);
    EXPECT_EQ(dos_block(0).segment, HEAP);
    EXPECT_EQ(dos_block(0).paragraphs, 0x6733);  // 422,704 bytes
    EXPECT_EQ(dos_largest_free(), 0x6733);
}

TEST_F(Arena, RequestsAreRoundedToParagraphsAndRemembered) {
    struct Case {
        uint32_t bytes;
        uint16_t paragraphs;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {16, 1}, {17, 2}, {320, 20}, {512, 32}, {65535, 4096}, {65536, 4096}};
    uint16_t expected_seg = HEAP;
    std::vector<uint16_t> segs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        uint16_t seg = dos_alloc(c.bytes);
        EXPECT_EQ(seg, expected_seg);  // first fit: one after the other
        EXPECT_EQ(dos_block_bytes(seg), c.bytes);
        expected_seg = uint16_t(expected_seg + c.paragraphs);
        segs.push_back(seg);
    }
    expect_tiling(HEAP, END);
    EXPECT_EQ(dos_largest_free(), END - expected_seg);
    EXPECT_EQ(dos_block_bytes(uint16_t(HEAP + 2)), 16u);     // third block
    EXPECT_EQ(dos_block_bytes(uint16_t(expected_seg)), 0u);  // the free rest
    EXPECT_EQ(dos_block_bytes(0x1234), 0u);
}

TEST_F(Arena, FreeingMergesNeighboursInAnyOrder) {
    const int orders[][3] = {{1, 0, 2}, {0, 1, 2}, {2, 1, 0}, {0, 2, 1}};
    for (const auto& order : orders) {
        dos_heap_init(HEAP, END);
        uint16_t seg[3] = {dos_alloc(100), dos_alloc(1000), dos_alloc(50)};
        uint16_t tail = dos_alloc(16);  // keeps the three apart from the free rest
        for (int k : order) {
            EXPECT_EQ(dos_free(seg[k]), 0);
            expect_tiling(HEAP, END);
        }
        ASSERT_EQ(dos_block_count(), 3);
        EXPECT_EQ(dos_block(0).paragraphs, 7 + 63 + 4);
        EXPECT_FALSE(dos_block(0).in_use);
        EXPECT_EQ(dos_free(tail), 0);
        ASSERT_EQ(dos_block_count(), 1);  // everything is one free block again
        EXPECT_EQ(dos_largest_free(), 0x6733);
    }
}

TEST_F(Arena, FreeOfWhatIsNotAnAllocatedBlockChangesNothing) {
    uint16_t a = dos_alloc(64);
    uint16_t b = dos_alloc(64);
    EXPECT_EQ(dos_free(a), 0);
    int count = dos_block_count();
    EXPECT_EQ(dos_free(a), -1);                // already free
    EXPECT_EQ(dos_free(uint16_t(b + 1)), -1);  // inside a block
    EXPECT_EQ(dos_free(uint16_t(b + 4)), -1);  // start of the free rest
    EXPECT_EQ(dos_free(0), -1);
    EXPECT_EQ(dos_block_count(), count);
    EXPECT_EQ(dos_block_bytes(b), 64u);
    expect_tiling(HEAP, END);
}

TEST_F(Arena, FirstFitTakesAnExactHoleWithoutANewEntry) {
    uint16_t a = dos_alloc(160);  // 10 paragraphs
    dos_alloc(16);
    uint16_t c = dos_alloc(320);  // 20 paragraphs
    dos_alloc(16);
    dos_free(a);
    dos_free(c);
    int count = dos_block_count();
    EXPECT_EQ(dos_alloc(320), c);  // the 10-paragraph hole is too small, the 20 fits exactly
    EXPECT_EQ(dos_block_count(), count);
    EXPECT_EQ(dos_alloc(100), a);  // the first hole is split
    EXPECT_EQ(dos_block_count(), count + 1);
    expect_tiling(HEAP, END);
}

TEST_F(Arena, AFullListRefusesToSplit) {
    // 1,023 one-paragraph blocks and the free rest: 1,024 entries.
    for (int i = 0; i < DOS_MAX_BLOCKS - 1; ++i) ASSERT_NE(dos_alloc(16), 0);
    ASSERT_EQ(dos_block_count(), DOS_MAX_BLOCKS);
    EXPECT_EQ(dos_alloc(16), 0);  // would split the rest
    // Freeing one block leaves a one-paragraph hole: a request of exactly
    // that size succeeds, and the list stays full.
    uint16_t hole = uint16_t(HEAP + 500);
    ASSERT_EQ(dos_free(hole), 0);
    ASSERT_EQ(dos_block_count(), DOS_MAX_BLOCKS);
    EXPECT_EQ(dos_alloc(17), 0);  // two paragraphs: only the rest fits, and it would split
    EXPECT_EQ(dos_alloc(1), hole);
    // The whole rest, taken exactly, needs no new entry either.
    uint32_t rest = dos_largest_free();
    EXPECT_NE(dos_alloc(rest * 16), 0);
    EXPECT_EQ(dos_largest_free(), 0);
    expect_tiling(HEAP, END);
}

TEST_F(Arena, LargeRequestsFailWithoutWrapping) {
    uint16_t largest = dos_largest_free();
    // Sizes near 4 GiB would round to a handful of paragraphs in 32 bits.
    for (uint32_t bytes : {0xFFFFFFFFu, 0xFFFFFFF1u, 0xFFFFFFF0u, 0x00100000u, uint32_t(largest) * 16 + 1}) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(dos_alloc(bytes), 0);
        EXPECT_EQ(dos_block_count(), 1);
    }
    // The largest free block is the largest request that succeeds.
    EXPECT_EQ(dos_alloc(uint32_t(largest) * 16), HEAP);
    EXPECT_EQ(dos_block_bytes(HEAP), uint32_t(largest) * 16);
}

TEST(ArenaBounds, HeapStartAtOrBeyondTheEndGivesAnEmptyArena) {
    for (auto [start, end] : {std::pair<uint16_t, uint16_t>{0xA000, 0xA000}, {0xA001, 0xA000}, {0xFFFF, 0x0001}}) {
        SCOPED_TRACE(start);
        dos_heap_init(start, end);
        EXPECT_EQ(dos_largest_free(), 0);
        EXPECT_EQ(dos_alloc(1), 0);
        EXPECT_EQ(dos_alloc(0), 0);
        for (int i = 0; i < dos_block_count(); ++i) EXPECT_EQ(dos_block(i).paragraphs, 0);
    }
    // One paragraph below the end: one one-paragraph block.
    dos_heap_init(0x9FFF, 0xA000);
    EXPECT_EQ(dos_alloc(16), 0x9FFF);
    EXPECT_EQ(dos_alloc(1), 0);
}
