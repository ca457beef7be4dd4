// The machine that the program runs on as app/ composes it: the DOS
// program's routines, the hooks on the far call and the devices, with
// nothing of the game's own state left from an earlier run.
#include "app/services.h"

#include <gtest/gtest.h>

#include "app/hooks.h"
#include "runtime/audio/audio.h"
#include "runtime/calls/calls.h"
#include "runtime/host/poll.h"
#include "runtime/host/quit.h"
#include "runtime/host/video_out.h"
#include "runtime/pc/ports.h"
#include "support/machine.h"

namespace {

TEST(GameMachine, HasTheProgramHooksAndDevicesAndNoHookStateOfAnEarlierRun) {
    machine_start(game_machine_parts());
    // As a run leaves it: the option on, play under way.
    set_infinite_shields(1);
    title_screen_active = 0;
    machine_start(game_machine_parts());
    EXPECT_EQ(infinite_shields, 0);
    EXPECT_EQ(title_screen_active, 1);
    const FarEntry* main = far_lookup(uint16_t(load_segment), 0x0175);
    ASSERT_TRUE(main);
    EXPECT_STREQ(main->name, "f_0000_0175");
    EXPECT_EQ(call_intercept_hook, call_intercept);
    EXPECT_EQ(host_devices.present, host_present);
    EXPECT_EQ(speaker_hook, audio_set_speaker);
    EXPECT_EQ(game_quit, game_quit_now);
    machine_reset();
}

}  // namespace
