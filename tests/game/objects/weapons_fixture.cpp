/*
 * Runs the ship and weapon routines with C++ doubles at the guest addresses they call, so that a
 * test controls what they get back and can see what they called. Each double or spy first appends
 * to call_log; after that it answers through AX, writes guest memory, or passes control to the
 * real routine. SetUp resets the machine, then the two global queues, and then registers
 * everything, so it can be called again in mid-test for a fresh start. The remaining methods turn
 * a table, slot and field into a far data address, and run makes the guest call and checks the
 * stack.
 */
#include "weapons_fixture.h"

#include <cmath>

#include "game/routines.h"
#include "runtime/calls/native_entries.h"
#include "runtime/calls/recomp.h"

std::vector<WeaponCall> call_log;
// Results for the coming rand calls, taken from the front. Once it is empty, rand returns 0, so a
// test only scripts the values it cares about.
std::deque<uint16_t> rand_script;

namespace {
uint16_t far_seg() { return recomp::seg(gd::FAR_DATA_REL); }

// nargs says how many argument words to log, not how many the routine takes: compass logs one and
// reads four more. Words are stored signed, so 0xFFFF appears as -1.
void log_call(CpuState* cpu, const char* name, int nargs) {
    WeaponCall c{name, {}};
    for (int i = 0; i < nargs; ++i) c.args.push_back(int16_t(recomp::arg(cpu, i)));
    call_log.push_back(c);
}

void rand_double(CpuState* cpu) {
    log_call(cpu, "rand", 0);
    cpu->AX = rand_script.empty() ? 0 : rand_script.front();
    if (!rand_script.empty()) rand_script.pop_front();
    recomp::retf(cpu);
}

// (number of free slots << 8) | highest free index, or 200.
uint16_t count_free(uint16_t table, int slots) {
    int count = 0, highest = -1;
    for (int i = 0; i < slots; ++i)
        if (mem_read16(far_seg(), uint16_t(table + gd::shot_rec::size * i)) == 0) {
            // A slot is free only when the first word of its record is exactly 0; spent and
            // negative values count as taken.
            ++count;
            highest = i;
        }
    return count ? uint16_t(count << 8 | highest) : 200;
}
void free_main(CpuState* cpu) {
    log_call(cpu, "free_main", 0);
    // Only the first 15 slots belong to the main gun. The pod and bomb slots after them must not
    // count as room for a volley.
    cpu->AX = count_free(gd::fd::player_shots, 15);
    recomp::retf(cpu);
}
void free_special(CpuState* cpu) {
    log_call(cpu, "free_special", 0);
    cpu->AX = count_free(gd::fd::special_shots, 5);
    recomp::retf(cpu);
}

// Direction d: 0 down, 4 left, 8 up, 12 right, length 300.
void compass(CpuState* cpu) {
    log_call(cpu, "compass", 1);
    const int d = int16_t(recomp::arg(cpu, 0));
    // One step is 22.5 degrees. For d = 4 the angle is 90 degrees, giving dx -300 and dy 0, which
    // is left; for d = 1 it gives -115 and 277.
    const double a = d * M_PI / 8;
    // Arguments 1 and 2 are the offset and segment where dx goes, 3 and 4 the same for dy.
    mem_write16(recomp::arg(cpu, 2), recomp::arg(cpu, 1), uint16_t(int16_t(std::lround(-300 * std::sin(a)))));
    mem_write16(recomp::arg(cpu, 4), recomp::arg(cpu, 3), uint16_t(int16_t(std::lround(300 * std::cos(a)))));
    recomp::retf(cpu);
}

// Boxes of the two sprites overlap (sizes from sprite_dir).
void hit_test(CpuState* cpu) {
    log_call(cpu, "hit", 7);
    auto size = [](uint16_t sprite, uint16_t f) {
        return int(mem_read16(far_seg(), uint16_t(gd::sprite_record(sprite) + f)));
    };
    const int a = recomp::arg(cpu, 0), b = recomp::arg(cpu, 1);
    const int dx = std::abs(int16_t(recomp::arg(cpu, 2)) - int16_t(recomp::arg(cpu, 4)));
    const int dy = std::abs(int16_t(recomp::arg(cpu, 3)) - int16_t(recomp::arg(cpu, 5)));
    // Positions are taken as sprite centres, and distances are doubled instead of halving the
    // sizes. Widths 10 and 13 overlap at distance 11 (22 < 23) but not at 12. Boxes that just
    // touch do not hit.
    const bool hit = 2 * dx < size(a, gd::sprite_rec::width) + size(b, gd::sprite_rec::width) &&
                     2 * dy < size(a, gd::sprite_rec::height) + size(b, gd::sprite_rec::height);
    cpu->AX = hit;
    recomp::retf(cpu);
}

// Nearest of the 16 directions (0 down, 4 left, 8 up, 12 right).
void direction(CpuState* cpu) {
    log_call(cpu, "direction", 2);
    const double dx = int16_t(recomp::arg(cpu, 0)), dy = int16_t(recomp::arg(cpu, 1));
    const double a = std::atan2(-dx, dy);  // 0 down, growing toward left
    // The rounded step lies in -8..8, so adding 16 keeps the remainder from going negative. A
    // target straight to the right gives -4, which becomes 12.
    cpu->AX = uint16_t(int(std::lround(a / (M_PI / 8)) + 16) % 16);
    recomp::retf(cpu);
}

void destroy_enemy(CpuState* cpu) {
    log_call(cpu, "destroy", 1);
    // Zeroing the hit points frees the slot at once, so the routine under test sees the enemy
    // gone, with no explosion or score involved.
    mem_write16(far_seg(), uint16_t(gd::fd::enemies + gd::enemy_rec::size * recomp::arg(cpu, 0)), 0);
    recomp::retf(cpu);
}
void remove_bullet(CpuState* cpu) {
    log_call(cpu, "remove_bullet", 1);
    mem_write16(far_seg(), uint16_t(gd::fd::enemy_bullets + gd::shot_rec::size * recomp::arg(cpu, 0)), 0);
    recomp::retf(cpu);
}

// N is the number of argument words to log. The named wrappers below are needed because a
// registered double takes only the CpuState pointer.
template <int N>
void logger(CpuState* cpu, const char* name) {
    log_call(cpu, name, N);
    recomp::retf(cpu);
}
void explosion(CpuState* cpu) { logger<3>(cpu, "explosion"); }
void start_song(CpuState* cpu) { logger<0>(cpu, "start_song"); }
void boss_hit(CpuState* cpu) { logger<0>(cpu, "boss_hit"); }
void pad_poll(CpuState* cpu) {
    log_call(cpu, "pad", 0);
    // Replaces the whole word, so keys that a test set before the poll are lost.
    mem_write16(far_seg(), gd::fd::key_bits, 0x0002);  // the pad holds right
    recomp::retf(cpu);
}
void main_gun_spy(CpuState* cpu) {
    log_call(cpu, "main_gun", 0);
    // The real routine does its own far return, so a retf here would pop the stack twice.
    f_078E_0080(cpu);
}
void special_spy(CpuState* cpu) {
    log_call(cpu, "special", 0);
    f_078E_054B(cpu);
}
void life_lost_spy(CpuState* cpu) {
    log_call(cpu, "life_lost", 0);
    f_0D81_03E3(cpu);
}
void destroyed_spy(CpuState* cpu) {
    log_call(cpu, "destroyed", 0);
    f_0D81_0514(cpu);
}
}  // namespace

void WeaponsTest::SetUp() {
    MachineTest::SetUp();
    // Both containers are globals and outlive a test, so leftovers would otherwise leak into the
    // next one.
    call_log.clear();
    rand_script.clear();
    register_double(native::rand.seg, native::rand.off, rand_double, "rand");
    register_double(0x078E, 0x0B73, free_main, "free_main");
    register_double(0x078E, 0x0BFA, free_special, "free_special");
    register_double(0x078E, 0x2C6C, compass, "compass");
    register_double(0x05FC, 0x1492, explosion, "explosion");
    register_double(0x030C, 0x002C, start_song, "start_song");
    register_double(0x0D81, 0x05DD, pad_poll, "pad");
    register_double(0x0000, 0x2BB0, hit_test, "hit");
    register_double(0x078E, 0x2DE9, direction, "direction");
    register_double(0x0A90, 0x1CD6, destroy_enemy, "destroy");
    register_double(0x078E, 0x2AE4, remove_bullet, "remove_bullet");
    register_double(0x05FC, 0x156C, boss_hit, "boss_hit");
    // The real routines behind spies that record that they were called.
    register_double(0x078E, 0x0080, main_gun_spy, "main_gun");
    register_double(0x078E, 0x054B, special_spy, "special");
    register_double(0x0D81, 0x03E3, life_lost_spy, "life_lost");
    register_double(0x0D81, 0x0514, destroyed_spy, "destroyed");
    register_recompiled();
    set_clip_window(0, 320, 0, 200);
}

uint16_t WeaponsTest::fs() const { return far_seg(); }
uint16_t WeaponsTest::ds() const { return recomp::seg(gd::DGROUP_REL); }

void WeaponsTest::set_sprite_size(uint8_t sprite, uint16_t w, uint16_t h) {
    mem_write16(fs(), uint16_t(gd::sprite_record(sprite) + gd::sprite_rec::width), w);
    mem_write16(fs(), uint16_t(gd::sprite_record(sprite) + gd::sprite_rec::height), h);
}

std::vector<std::string> WeaponsTest::call_names() const {
    std::vector<std::string> names;
    for (const WeaponCall& c : call_log) names.push_back(c.name);
    return names;
}

int WeaponsTest::calls_to(const std::string& name) const {
    int n = 0;
    for (const WeaponCall& c : call_log) n += c.name == name;
    return n;
}

void WeaponsTest::run(uint16_t seg, uint16_t off, std::initializer_list<uint16_t> args) {
    const uint16_t sp = cpu.SP;
    push_args(&cpu, args);
    call_guest(&cpu, seg, off);
    cpu.SP = uint16_t(cpu.SP + 2 * args.size());
    // The routine must leave its arguments for the caller to pop, so SP has to be back where it
    // began. A failed ASSERT here leaves only run, and the calling test goes on.
    ASSERT_EQ(cpu.SP, sp);
}

uint8_t WeaponsTest::ship8(uint16_t field) const { return mem_read8(fs(), uint16_t(gd::fd::player_ship + field)); }
int16_t WeaponsTest::ship16(uint16_t field) const {
    return int16_t(mem_read16(fs(), uint16_t(gd::fd::player_ship + field)));
}
void WeaponsTest::set_ship8(uint16_t field, uint8_t v) { mem_write8(fs(), uint16_t(gd::fd::player_ship + field), v); }
void WeaponsTest::set_ship16(uint16_t field, int16_t v) {
    mem_write16(fs(), uint16_t(gd::fd::player_ship + field), uint16_t(v));
}

int16_t WeaponsTest::shot16(uint16_t table, int i, uint16_t field) const {
    return int16_t(mem_read16(fs(), uint16_t(table + gd::shot_rec::size * i + field)));
}
uint8_t WeaponsTest::shot8(uint16_t table, int i, uint16_t field) const {
    return mem_read8(fs(), uint16_t(table + gd::shot_rec::size * i + field));
}
void WeaponsTest::set_shot16(uint16_t table, int i, uint16_t field, int16_t v) {
    mem_write16(fs(), uint16_t(table + gd::shot_rec::size * i + field), uint16_t(v));
}
void WeaponsTest::set_shot8(uint16_t table, int i, uint16_t field, uint8_t v) {
    mem_write8(fs(), uint16_t(table + gd::shot_rec::size * i + field), v);
}
