// The recipes of README.md, run exactly as the README prints them: every
// shell block marked "<!-- recipe: NAME -->" is read out of the README and
// run by sh in a folder of its own, where "build" leads to this build,
// after the block that makes the demo folder. What a recipe writes is
// judged by what the README says it shows: screenshots against the
// pictures that the folder's sprites and fonts predict, the WAV through
// sox, and the screens of the game at the recipe's times by the call trace
// of the same command run again with --trace-calls (whose captures must
// come out byte for byte the same).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/routes.h"

using namespace e2e;
using namespace routes;

namespace {

const std::string README = VAK_SOURCE_DIR "/README.md";

// The shell blocks of the README by recipe name.
std::map<std::string, std::string> readme_recipes() {
    std::map<std::string, std::string> recipes;
    std::istringstream in(read_file(README));
    const std::regex marker(R"(<!-- recipe: ([a-z0-9-]+) -->)");
    std::string line, name;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, marker)) {
            name = m[1];
        } else if (!name.empty() && line.rfind("```", 0) == 0) {
            std::string block;
            while (std::getline(in, line) && line.rfind("```", 0) != 0) block += line + "\n";
            recipes[name] = block;
            name.clear();
        }
    }
    return recipes;
}

// A number of the recipe: the one right before `what` ("26.5:title.ppm")
// or right after `what` and a blank ("--seconds 27", "trim 21.5"); -1 when
// the recipe has none.
double number_next_to(const std::string& script, const std::string& what, bool before) {
    std::string literal;
    for (char c : what) literal += std::string(std::strchr(".^$|()[]{}*+?\\", c) ? "\\" : "") + c;
    const std::string number = "([0-9]+(\\.[0-9]+)?)";
    std::smatch m;
    const std::regex re(before ? number + literal : literal + " " + number);
    return std::regex_search(script, m, re) ? std::stod(m[1]) : -1;
}
double number_before(const std::string& script, const std::string& what) { return number_next_to(script, what, true); }
double number_after(const std::string& script, const std::string& what) { return number_next_to(script, what, false); }

// The recipe with "--trace-calls FILE" at the end of its game command.
std::string traced(const std::string& script, const std::string& trace) {
    std::string joined = std::regex_replace(script, std::regex("\\\\\n"), " ");
    std::istringstream in(joined);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("build/vaktolbrin ", 0) == 0) line += " --trace-calls " + trace;
        out += line + "\n";
    }
    return out;
}

// The screens of the DOS program: the routine that main (or the
// high-score table, for the attract opening) calls for each.
const std::set<std::string> SCREENS = {"f_0FD8_000E", "f_0000_0B00", "f_0000_0E9D",
                                       "f_0000_0367", "f_0000_1604", "f_0000_119F"};
const char* const SONG_START = "f_030C_002C";
const char* const SONG_STOP = "f_030C_0475";
const char* const STAGE_START = "f_0000_27FF";
const char* const FRAME = "f_0000_1D38";
const char* const CT_VOICE = "ctvoice_entry";  // the Sound Blaster driver: a clip plays

// The screen that was running at `time`.
std::string screen_at(const std::vector<Call>& trace, double time) {
    std::string screen;
    for (const Call& c : trace)
        if (c.t <= time && SCREENS.count(c.name)) screen = c.name;
    return screen;
}

std::vector<Call> calls_between(const std::vector<Call>& trace, const std::string& name, double from, double to) {
    std::vector<Call> v;
    for (const Call& c : trace)
        if (c.name == name && c.t > from && c.t <= to) v.push_back(c);
    return v;
}

// One recipe run as printed, and the same once more with a trace.
struct Ran {
    std::string script;
    TempDir plain, with_trace;
    GameData data;
    std::vector<Call> trace;
    std::string file(const std::string& name) const { return plain.file(name); }
};

// ---- what each recipe shows --------------------------------------------------------
void title_menu(const Ran& r) {
    const double shot = number_before(r.script, ":title.ppm");
    ASSERT_GT(shot, 0);
    EXPECT_EQ(screen_at(r.trace, shot), "f_0000_0E9D") << "the title menu at " << shot << " s";
    expect_shows(title_picture(r.data, 0), r.file("title.ppm"));
}

void options(const Ran& r) {
    const double shot = number_before(r.script, ":options.ppm");
    ASSERT_GT(shot, 0);
    EXPECT_EQ(screen_at(r.trace, shot), "f_0000_0367") << "the options screen at " << shot << " s";
    expect_shows(options_picture(r.data, 1, "Normal", "Normal", "Music Off"), r.file("options.ppm"));
}

void stage_1(const Ran& r) {
    const double shot = number_before(r.script, ":stage1.ppm");
    ASSERT_GT(shot, 0);
    EXPECT_EQ(screen_at(r.trace, shot), "f_0000_1604") << "a game at " << shot << " s";
    // One stage start (the first stage), its song started, and frames of
    // play drawn right up to the shot.
    const std::vector<Call> starts = calls_between(r.trace, STAGE_START, 0, shot);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_FALSE(calls_between(r.trace, SONG_START, starts[0].t, shot).empty()) << "the stage song";
    EXPECT_FALSE(calls_between(r.trace, FRAME, shot - 0.2, shot).empty()) << "frames before the shot";
    // A new game on Normal: no points yet, five ships, a shield of six.
    expect_shows(hud_picture(r.data, {0, 1, 5, 6}), r.file("stage1.ppm"));
}

void title_song(const Ran& r) {
    const double from = number_after(r.script, "trim"), to = number_after(r.script, "--seconds");
    ASSERT_GT(from, 0);
    ASSERT_GT(to, from);
    // The logo screen started its song (the title song) before the cut,
    // and neither the song nor the screen changed until the run's end (a
    // song start stops the one before in the same call).
    EXPECT_EQ(screen_at(r.trace, from), "f_0000_0B00");
    EXPECT_EQ(screen_at(r.trace, to), "f_0000_0B00");
    const double logo = first_after(r.trace, "f_0000_0B00");
    const std::vector<Call> songs = calls_between(r.trace, SONG_START, logo, from);
    ASSERT_EQ(songs.size(), 1u) << "the logo screen's song";
    EXPECT_TRUE(calls_between(r.trace, SONG_START, from, to).empty());
    EXPECT_TRUE(calls_between(r.trace, SONG_STOP, songs[0].t + 0.001, to).empty()) << "the song stopped";
    EXPECT_TRUE(calls_between(r.trace, CT_VOICE, logo, to).empty()) << "a voice clip played";

    const std::string wav = r.file("title.wav");
    EXPECT_NEAR(sox_seconds(wav), to - from, 0.01);
    const Level whole = sox_level(wav, 0, to - from);
    EXPECT_GT(whole.rms, 0.01) << "the title song is silent";
    // Music all through, not a burst: every second of it is heard.
    for (double t = 0; t + 1 <= to - from; t += 1)
        EXPECT_GT(sox_level(wav, t, 1).max, 0.01) << "at " << from + t << " s";
}

struct Recipe {
    const char* name;
    std::vector<std::string> writes;
    void (*check)(const Ran&);
};
void PrintTo(const Recipe& r, std::ostream* os) { *os << r.name; }

const Recipe RECIPES[] = {
    {"title-menu", {"title.ppm"}, title_menu},
    {"options", {"options.ppm"}, options},
    {"stage-1", {"stage1.ppm"}, stage_1},
    {"title-song", {"run.wav", "title.wav"}, title_song},
};

// Runs the folder recipe and then `script` in `dir`, as a user would from
// the repository folder.
void run_in(const TempDir& dir, const std::string& folder_recipe, const std::string& script) {
    ASSERT_EQ(symlink(build_dir().c_str(), dir.file("build").c_str()), 0);
    for (const std::string& s : {folder_recipe, script}) {
        const Outcome o = run_shell(dir.path(), s);
        ASSERT_EQ(o.status, 0) << s << o.err;
        EXPECT_EQ(o.err, "") << s;
    }
}

class ReadmeRecipe : public ::testing::TestWithParam<Recipe> {};

TEST_P(ReadmeRecipe, RunsAsPrintedAndShowsWhatTheReadmeSays) {
    const Recipe& recipe = GetParam();
    ASSERT_TRUE(have_tool("sox"));
    const std::map<std::string, std::string> recipes = readme_recipes();
    ASSERT_EQ(recipes.count("folder"), 1u) << "README.md has no folder recipe";
    ASSERT_EQ(recipes.count(recipe.name), 1u) << "README.md has no recipe " << recipe.name;

    Ran r;
    r.script = recipes.at(recipe.name);
    ASSERT_NO_FATAL_FAILURE(run_in(r.plain, recipes.at("folder"), r.script));
    ASSERT_NO_FATAL_FAILURE(run_in(r.with_trace, recipes.at("folder"), traced(r.script, "trace.txt")));
    std::set<std::string> names = SCREENS;
    names.insert({SONG_START, SONG_STOP, STAGE_START, FRAME, CT_VOICE});
    r.trace = read_trace(r.with_trace.file("trace.txt"), names);
    ASSERT_FALSE(r.trace.empty());
    r.data = read_game_data(r.plain.file("demo"));
    ASSERT_TRUE(r.data.ok());

    for (const std::string& f : recipe.writes) {
        ASSERT_TRUE(file_exists(r.file(f))) << f;
        EXPECT_TRUE(read_file(r.file(f)) == read_file(r.with_trace.file(f))) << f << " differs with a trace";
    }
    // The settings lookup made an empty settings file in the working folder.
    ASSERT_TRUE(file_exists(r.file("vaktolbrin.ini")));
    EXPECT_EQ(read_file(r.file("vaktolbrin.ini")), "");
    recipe.check(r);
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeRecipe, ::testing::ValuesIn(RECIPES),
                         [](const auto& info) { return std::regex_replace(info.param.name, std::regex("-"), "_"); });

}  // namespace
