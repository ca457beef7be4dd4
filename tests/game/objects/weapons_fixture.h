// A machine for the ship and weapon routines: sprite sizes written into
// sprite_dir, a clip window of 0..320 x 0..200, and doubles for the
// routines they call (rand, the free-slot finders, the explosion spawn,
// the compass, the start-song routine, the pad poll), which log their
// calls.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "image/game_data.h"
#include "support/machine.h"

struct WeaponCall {
    std::string name;
    std::vector<int16_t> args;
    bool operator==(const WeaponCall&) const = default;
};

extern std::vector<WeaponCall> call_log;
extern std::deque<uint16_t> rand_script;

class WeaponsTest : public MachineTest {
protected:
    void SetUp() override;

    uint16_t fs() const;
    uint16_t ds() const;
    void set_sprite_size(uint8_t sprite, uint16_t w, uint16_t h);
    // The names of the logged calls, in order.
    std::vector<std::string> call_names() const;
    int calls_to(const std::string& name) const;
    void run(uint16_t seg, uint16_t off, std::initializer_list<uint16_t> args = {});

    // player_ship fields.
    uint8_t ship8(uint16_t field) const;
    int16_t ship16(uint16_t field) const;
    void set_ship8(uint16_t field, uint8_t v);
    void set_ship16(uint16_t field, int16_t v);

    // One word or byte of slot i of a ShotRecord table.
    int16_t shot16(uint16_t table, int i, uint16_t field) const;
    uint8_t shot8(uint16_t table, int i, uint16_t field) const;
    void set_shot16(uint16_t table, int i, uint16_t field, int16_t v);
    void set_shot8(uint16_t table, int i, uint16_t field, uint8_t v);
};
