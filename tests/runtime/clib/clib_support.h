// Calling the C-library natives the way recompiled code does: arguments
// pushed right to left, then call_far to the library's entry address.
#pragma once
#include <cstring>
#include <string>

#include "image/game_data.h"
#include "runtime/clib/clib.h"
#include "runtime/dos/dos.h"
#include "runtime/dos/dos_alloc.h"
#include "support/machine.h"

class ClibTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        dos_heap_init(0x38CD, 0xA000);
        clib_register();
        clib_files_reset();
        dos_set_game_dir(dir.path().c_str());
    }
    void TearDown() override {
        dos_set_game_dir(nullptr);
        clib_files_reset();
    }

    // Calls the native of that name with word arguments; checks that it
    // removed its return address (and, when it says so, its arguments).
    void call_native(const char* name, std::initializer_list<uint16_t> args, uint16_t own_arg_bytes = 0) {
        const ClibNative* n = nullptr;
        for (const ClibNative& c : clib_natives)
            if (std::strcmp(c.name, name) == 0) n = &c;
        ASSERT_NE(n, nullptr) << name;
        push_args(&cpu, args);
        const uint16_t sp = cpu.SP;
        call_far(&cpu, nullptr, gd::CLIB_REL, n->entry, 0x0F00, 0x0123);
        EXPECT_EQ(cpu.SP, uint16_t(sp + own_arg_bytes)) << name;
        cpu.SP = TEST_STACK_TOP;
    }
    uint32_t dxax() const { return uint32_t(cpu.DX) << 16 | cpu.AX; }

    void put_string(uint16_t seg, uint16_t off, const std::string& s) {
        for (size_t i = 0; i <= s.size(); ++i) mem_write8(seg, uint16_t(off + i), i < s.size() ? uint8_t(s[i]) : 0);
    }
    std::string get_string(uint16_t seg, uint16_t off) {
        std::string s;
        for (uint8_t c; (c = mem_read8(seg, uint16_t(off + s.size()))) != 0;) s += char(c);
        return s;
    }

    TempDir dir;
};
