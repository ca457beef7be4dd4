// The song files read back: unscrambled with the shared scramble byte,
// every song is a Standard MIDI File that midicsv reads, with exactly the
// notes the generator meant to write, tempos that keep the game's timer
// rate, and the device-specific events.
#include <algorithm>
#include <map>
#include <sstream>
#include <tuple>

#include "folder.h"
#include "game/sound/song_files.h"
#include "support/processes.h"
#include "tools/vak-testgame/testgame.h"

namespace {

struct Csv {
    uint32_t division = 0;
    std::vector<uint32_t> tempos;
    // (start, end, channel, key, velocity)
    std::vector<std::tuple<uint32_t, uint32_t, int, int, int>> notes;
    int fm_instruments = 0, fm_percussive = -1, fm_bend_range = -1, sysex = 0, program_changes = 0;
    bool overlapping = false;  // two notes sounding at once
};

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string item;
    while (std::getline(ss, item, ',')) {
        size_t a = item.find_first_not_of(' ');
        f.push_back(a == std::string::npos ? "" : item.substr(a));
    }
    return f;
}

Csv parse_midicsv(const std::string& text) {
    Csv csv;
    std::map<std::tuple<int, int, int>, std::pair<uint32_t, int>> open;  // (track, channel, key) -> start, velocity
    std::stringstream ss(text);
    std::string line;
    int sounding = 0;
    while (std::getline(ss, line)) {
        auto f = fields(line);
        if (f.size() < 3) continue;
        int track = std::stoi(f[0]);
        uint32_t time = uint32_t(std::stoul(f[1]));
        const std::string& type = f[2];
        if (type == "Header") csv.division = uint32_t(std::stoul(f[5]));
        if (type == "Tempo") csv.tempos.push_back(uint32_t(std::stoul(f[3])));
        if (type == "System_exclusive") csv.sysex++;
        if (type == "Program_c") csv.program_changes++;
        if (type == "Sequencer_specific" && f.size() >= 10 && f[4] == "0" && f[5] == "0" && f[6] == "63") {
            int sub = std::stoi(f[7]) * 256 + std::stoi(f[8]);
            if (sub == 1) csv.fm_instruments++;
            if (sub == 2) csv.fm_percussive = std::stoi(f[9]);
            if (sub == 3) csv.fm_bend_range = std::stoi(f[9]);
        }
        bool on = type == "Note_on_c" && std::stoi(f[5]) > 0;
        bool off = type == "Note_off_c" || (type == "Note_on_c" && std::stoi(f[5]) == 0);
        if (on || off) {
            auto key = std::make_tuple(track, std::stoi(f[3]), std::stoi(f[4]));
            if (on) {
                if (++sounding > 1) csv.overlapping = true;
                open[key] = {time, std::stoi(f[5])};
            } else if (open.count(key)) {
                sounding--;
                csv.notes.emplace_back(open[key].first, time, std::get<1>(key), std::get<2>(key), open[key].second);
                open.erase(key);
            }
        }
    }
    std::sort(csv.notes.begin(), csv.notes.end());
    return csv;
}

// The timer divisor that the game programs for a tempo (microseconds per
// quarter) and a division.
uint32_t timer_divisor(uint32_t tempo, uint32_t division) { return (tempo / 1000) * 1194 / division; }

}  // namespace

TEST(TestgameSongs, EverySongParsesBackWithTheNotesMeant) {
    const GeneratedFolder& g = GeneratedFolder::get();
    ASSERT_EQ(g.status, 0);
    TempDir t;
    int adlib_percussive[2] = {0, 0};  // songs with percussive mode off, on
    for (int device = testgame::SPEAKER; device <= testgame::SC55; device++) {
        FileBytes file = g.bytes(song_files::SONG_FILE_NAMES[device - 1]);
        ASSERT_GE(file.size(), 40u);
        size_t offset = 40;
        for (int n = 0; n < gd::SONG_COUNT; n++) {
            SCOPED_TRACE(std::string(song_files::SONG_FILE_NAMES[device - 1]) + " song " + std::to_string(n));
            size_t size = le16(file, 2 * n);
            ASSERT_LE(offset + size, file.size());
            FileBytes song(file.begin() + long(offset), file.begin() + long(offset + size));
            offset += size;
            for (uint8_t& b : song) b ^= song_files::SONG_SCRAMBLE_BYTE;
            std::string path = t.file("song.mid");
            write_file(path, song.data(), song.size());
            Csv csv = parse_midicsv(run_command("midicsv " + path + " 2>&1"));

            testgame::Song meant = testgame::compose_song(testgame::Device(device), n, 1);
            std::vector<std::tuple<uint32_t, uint32_t, int, int, int>> expected;
            for (const auto& note : meant.notes)
                expected.emplace_back(note.start, note.start + note.length, note.channel, note.key, note.velocity);
            std::sort(expected.begin(), expected.end());
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(csv.notes, expected);

            // Before the first tempo event the game assumes 500,000 us.
            ASSERT_FALSE(csv.tempos.empty());
            csv.tempos.push_back(500000);
            for (uint32_t tempo : csv.tempos) {
                uint32_t d = timer_divisor(tempo, csv.division);
                EXPECT_TRUE(d != 0 && 0x4000 % d == 0) << "tempo " << tempo << " gives divisor " << d;
            }

            switch (device) {
            case testgame::SPEAKER:
                EXPECT_FALSE(csv.overlapping) << "the speaker plays one note at a time";
                for (const auto& note : csv.notes) EXPECT_GE(std::get<3>(note), 12) << "notes below 12 are silent";
                break;
            case testgame::ADLIB:
                EXPECT_EQ(csv.fm_instruments, 3);
                EXPECT_EQ(csv.fm_percussive, meant.percussive ? 1 : 0);
                if (csv.fm_percussive == 0 || csv.fm_percussive == 1) adlib_percussive[csv.fm_percussive]++;
                EXPECT_EQ(csv.fm_bend_range, 2);
                for (const auto& note : csv.notes) {
                    int ch = std::get<2>(note);
                    EXPECT_TRUE(ch <= 2 || (meant.percussive && (ch == 6 || ch == 7 || ch == 10))) << ch;
                }
                break;
            default:
                EXPECT_EQ(csv.sysex, 1);
                EXPECT_GE(csv.program_changes, 3);
                break;
            }
        }
        EXPECT_EQ(offset, file.size());
    }
    // Percussive mode carries over from song to song: tunes switch it both ways.
    EXPECT_GT(adlib_percussive[0], 0);
    EXPECT_GT(adlib_percussive[1], 0);
}
