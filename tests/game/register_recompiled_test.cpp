// The table of the 184 recompiled routines and their registration.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "game/routines.h"
#include "support/machine.h"

namespace {

// The table's order and its freedom from duplicates are judged by this one number, not by the
// segment and offset pair.
uint32_t address_of(const RecompiledRoutine& r) { return image_address(r.rel_seg, r.off); }

}  // namespace

TEST(RecompiledTable, NamesAddressesOrderAndFlags) {
    std::set<uint32_t> addresses;
    std::set<std::string> handlers;
    for (size_t i = 0; i < std::size(recompiled_routines); ++i) {
        const RecompiledRoutine& r = recompiled_routines[i];
        char name[16];
        // The name is rebuilt from the entry's own numbers, so segment 1337h with offset 00D3h
        // must be listed as f_1337_00D3, padded and in upper case. That is 11 characters plus the
        // terminator, which fits the buffer.
        std::snprintf(name, sizeof name, "f_%04X_%04X", r.rel_seg, r.off);
        SCOPED_TRACE(name);
        EXPECT_STREQ(r.name, name);
        EXPECT_TRUE(addresses.insert(address_of(r)).second);  // distinct
        // The first entry has no predecessor, and the last is left out because it stands out of
        // order.
        if (i > 0 && i + 1 < std::size(recompiled_routines)) {
            EXPECT_LT(address_of(recompiled_routines[i - 1]), address_of(r));  // ascending
        }
        if (r.flags) handlers.insert(r.name);
        EXPECT_TRUE(r.flags == 0 || r.flags == FAR_FLAG_INTERRUPT);
        // Segments that hold only natives, and the natives' own entries.
        EXPECT_TRUE(r.rel_seg != 0x134D && r.rel_seg != 0x10A7 && r.rel_seg != 0x15E5);
        for (uint32_t native : {image_address(0x04A4, 0x00A2), image_address(0x159E, 0x00E8),
                                image_address(0x159E, 0x01F4), image_address(0x159E, 0x036C)})
            EXPECT_NE(address_of(r), native);
    }
    EXPECT_EQ(addresses.size(), 184u);
    EXPECT_STREQ(recompiled_routines[183].name, "f_1337_00D3");  // last, out of order
    EXPECT_EQ(handlers, (std::set<std::string>{"f_0C6A_0139", "f_0E0C_016A", "f_1337_00D3"}));
}

class RecompiledRegistration : public MachineTest {};

TEST_F(RecompiledRegistration, RegistersEveryRoutineUnderItsNameAndFlags) {
    register_recompiled();
    for (const RecompiledRoutine& r : recompiled_routines) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(r.routine, nullptr);
        // The table holds segments relative to the loaded image, while the lookup takes the
        // segment in use at run time, so load_segment is added first.
        const FarEntry* e = far_lookup(uint16_t(r.rel_seg + load_segment), r.off);
        // Has to stop the test on a null entry, since the next checks read through it.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->routine, r.routine);
        EXPECT_STREQ(e->name, r.name);
        EXPECT_EQ(e->flags, r.flags);
    }
}
