// SCORE.DAT as the whole program treats it: a save never follows a name
// planted beside the file, and replaces the file a link names (the link
// stays); a table that is there but cannot be read ends the start-up
// before anything could write over it; a table that cannot be saved (a
// read-only folder or file, a full disk) is told in one line, the old file
// stays as it was, nothing is left beside it, and the status is 1. Root's
// save keeps the file's owner, and the game folder is the one the run
// started in, whatever names on the way to it become. The runs that
// permissions decide run as an unprivileged user when the tests run as
// root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/calls/calls.h"
#include "support/routes.h"
#include "support/users.h"
#include "support/waits.h"

using namespace e2e;
using namespace routes;

namespace {

struct stat status_of(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

// How the game is ended: its own quit (left Shift + F10) or SIGTERM, once
// the opening's first text is being typed (the table is loaded by then).
enum Quit { SHIFT_F10, SIGNAL };

// A headless run of the game folder `game` from folder `cwd`, ended as
// `quit` says; the quit routine's calls are watched.
ScenarioOutcome quit_in_the_opening(const std::string& cwd, const std::string& game, Quit quit,
                                    bool as_a_player = false) {
    Scenario s;
    s.watch({"f_04A4_0C33"});
    if (as_a_player)
        s.before_start([] {
            if (!become(a_player())) _exit(102);
        });
    if (quit == SHIFT_F10) {
        s.then("opening_text", entered("f_0FD8_0960"), nullptr, 5);
        quit_with_shift_f10(s);
    } else {
        s.then(
            "opening_text", entered("f_0FD8_0960"), [](Driver&) { kill(getpid(), SIGTERM); }, 5);
    }
    s.then(
        "never", [] { return false; }, nullptr, 0, 400);
    return run_scenario(cwd, headless_args(game, 400), s, 120);
}

TEST(ScoreFile, ASaveNeverFollowsANamePlantedBesideIt) {
    for (Quit quit : {SHIFT_F10, SIGNAL}) {
        SCOPED_TRACE(quit == SHIFT_F10 ? "left Shift + F10" : "SIGTERM");
        Folder f;
        ASSERT_TRUE(f.ok);
        const std::string score = f.game + "/SCORE.DAT", table = score_file(low_table());
        ASSERT_TRUE(write_file(score, table));
        // Links at the names that saves once used, in turn, to victims of
        // their own; and at names of the form saves use now, a link, a file
        // and a link to a file that does not exist yet.
        std::vector<std::pair<std::string, std::string>> links;  // name, target
        for (int n = 0; n < 10; ++n) {
            const std::string victim = f.file("victim" + std::to_string(n));
            ASSERT_TRUE(write_file(victim, "victim"));
            links.push_back({score + "." + std::to_string(n) + ".tmp", victim});
        }
        ASSERT_TRUE(write_file(f.file("victim"), "victim"));
        links.push_back({score + ".k3J9xQ.tmp", f.file("victim")});
        links.push_back({score + ".zzzzzz.tmp", f.file("made_by_the_save")});
        for (const auto& [name, target] : links) std::filesystem::create_symlink(target, name);
        ASSERT_TRUE(write_file(score + ".AAAAAA.tmp", "planted"));
        const std::set<std::string> before = names_in(f.game);
        const ino_t old_inode = status_of(score).st_ino;

        const ScenarioOutcome o = quit_in_the_opening(f.tmp.path(), f.game, quit);
        EXPECT_EQ(o.stuck, "") << o.run.err;
        expect_clean(o.run);
        EXPECT_EQ(o.run.err, "");
        EXPECT_EQ(o.calls.size(), 1u) << "the game's quit routine ran";
        EXPECT_TRUE(S_ISREG(status_of(score).st_mode));
        EXPECT_NE(status_of(score).st_ino, old_inode) << "the table was saved, as a new file";
        EXPECT_EQ(read_file(score), table);
        for (const auto& [name, target] : links) {
            EXPECT_EQ(link_of(name), target) << name;
            if (file_exists(target)) {
                EXPECT_EQ(read_file(target), "victim") << target;
            }
        }
        EXPECT_FALSE(file_exists(f.file("made_by_the_save")));
        EXPECT_EQ(read_file(score + ".AAAAAA.tmp"), "planted");
        EXPECT_EQ(names_in(f.game), before) << "nothing left beside";
    }
}

TEST(ScoreFile, ALinkedTableIsSavedWhereTheLinkLeadsAndTheLinkStays) {
    Folder f;
    ASSERT_TRUE(f.ok);
    // game/SCORE.DAT -> ../tables/latest -> scores-1992.dat, both relative.
    std::filesystem::create_directory(f.file("tables"));
    const std::string score = f.game + "/SCORE.DAT", real = f.file("tables/scores-1992.dat");
    const std::string table = score_file(low_table());
    ASSERT_TRUE(write_file(real, table));
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    std::filesystem::create_symlink("scores-1992.dat", f.file("tables/latest"));
    std::filesystem::create_symlink("../tables/latest", score);
    const ino_t old_inode = status_of(real).st_ino;

    const ScenarioOutcome o = quit_in_the_opening(f.tmp.path(), f.game, SHIFT_F10);
    expect_clean(o.run);
    EXPECT_EQ(o.run.err, "");
    EXPECT_EQ(o.calls.size(), 1u);
    EXPECT_EQ(link_of(score), "../tables/latest");
    EXPECT_EQ(link_of(f.file("tables/latest")), "scores-1992.dat");
    EXPECT_NE(status_of(real).st_ino, old_inode) << "the table was saved in the linked file's place";
    EXPECT_EQ(read_file(real), table) << "the table the game loaded from it";
    EXPECT_EQ(status_of(real).st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(f.file("tables")), (std::set<std::string>{"latest", "scores-1992.dat"}));
}

// A SCORE.DAT that is there but is not a table the game can read ends the
// start-up with one line and status 1; the quit routine never runs, so the
// file stays as it was. Only a SCORE.DAT that is not there means the
// default table.
TEST(ScoreFile, ATableThatCannotBeReadEndsTheStartUp) {
    enum Thing { UNREADABLE, FIFO, FOLDER, LINK_TO_NULL, LINK_TO_FIFO, MISSING, LINK_TO_NOTHING };
    const struct {
        const char* what;
        Thing thing;
        const char* reason;  // "" when the run goes on
    } cases[] = {
        {"a table its player may not read", UNREADABLE, "Permission denied"},
        {"a FIFO", FIFO, "not a regular file"},
        {"a folder", FOLDER, "not a regular file"},
        {"a link to /dev/null", LINK_TO_NULL, "not a regular file"},
        {"a link to a FIFO", LINK_TO_FIFO, "not a regular file"},
        {"no table", MISSING, ""},
        {"a link that leads nowhere", LINK_TO_NOTHING, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        ASSERT_TRUE(f.ok);
        ASSERT_EQ(chmod(f.tmp.path().c_str(), 0777), 0);  // the player's way in, and the trace's folder
        const std::string score = f.game + "/SCORE.DAT";
        switch (c.thing) {
        case UNREADABLE:
            ASSERT_TRUE(write_file(score, score_file(low_table())));
            ASSERT_EQ(chmod(score.c_str(), 0), 0);
            break;
        case FIFO: ASSERT_EQ(mkfifo(score.c_str(), 0666), 0); break;
        case FOLDER: ASSERT_TRUE(std::filesystem::create_directory(score)); break;
        case LINK_TO_NULL: std::filesystem::create_symlink("/dev/null", score); break;
        case LINK_TO_FIFO:
            ASSERT_EQ(mkfifo(f.file("fifo").c_str(), 0666), 0);
            std::filesystem::create_symlink(f.file("fifo"), score);
            break;
        case MISSING: break;
        case LINK_TO_NOTHING: std::filesystem::create_symlink("elsewhere.dat", score); break;
        }
        const struct stat before = status_of(score);
        const std::string trace = f.file("trace.txt");
        std::vector<std::string> args = headless_args(f.game, 3);
        args.insert(args.end(), {"--trace-calls", trace});
        const Outcome o = run_game(f.tmp.path(), args, 60, {{}, 0, c.thing == UNREADABLE});
        if (*c.reason) {
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, "game file " + score + ": " + c.reason + "\n");
        } else {
            expect_clean(o);
            EXPECT_EQ(o.err, "");
        }
        const std::vector<Call> calls = read_trace(trace, {"f_116B_0004", "f_04A4_0C33", "exit"});
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front().name, "f_116B_0004");
        if (*c.reason) {
            EXPECT_EQ(calls.size(), 2u) << "no quit routine";
            EXPECT_EQ(calls.back().name, "exit");
        }
        const struct stat after = status_of(score);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (c.thing == UNREADABLE) {
            ASSERT_EQ(chmod(score.c_str(), 0644), 0);
            EXPECT_EQ(read_file(score), score_file(low_table()));
        }
        if (c.thing == LINK_TO_NULL) {
            EXPECT_EQ(link_of(score), "/dev/null");
        }
    }
}

// A small tmpfs in a mount namespace of its own, held by a process that
// sleeps in it (`unshare -m` as root, `unshare -rm` otherwise): other
// processes reach it through that process, at root() + the folder it is
// mounted on. Nothing outside sees the mount, and it goes with the process.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& folder) : err_(folder + ".err") {
        const std::string script =
            "mount -t tmpfs -o size=2m tmpfs '" + folder + "' && touch '" + folder + "/mounted' && exec sleep 600";
        pid_ =
            spawn_process({"unshare", geteuid() == 0 ? "-m" : "-rm", "sh", "-c", script}, "/", {}, "/dev/null", err_);
        path_ = "/proc/" + std::to_string(pid_) + "/root" + folder;
        EXPECT_TRUE(wait_until("the small disk mounted on " + folder, HANG_S, [this] {
            if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
            return pid_ < 0 || file_exists(path_ + "/mounted");
        }));
        ok_ = pid_ > 0 && file_exists(path_ + "/mounted");
    }
    ~SmallDisk() { end_now(pid_); }
    bool ok() const { return ok_; }
    // What unshare and mount said.
    std::string said() const { return read_file(err_); }
    const std::string& path() const { return path_; }
    // Writes to a file until the disk takes no more; true when it is full.
    bool fill() const {
        std::FILE* f = std::fopen((path_ + "/filler").c_str(), "wb");
        if (!f) return false;
        static const char block[4096] = {};
        while (std::fwrite(block, 1, sizeof block, f) == sizeof block && std::fflush(f) == 0) {
        }
        const bool full = errno == ENOSPC;
        std::fclose(f);
        return full;
    }

private:
    std::string err_;  // beside the folder
    pid_t pid_ = -1;
    std::string path_;
    bool ok_ = false;
};

TEST(ScoreFile, ATableThatCannotBeSavedIsToldAndTheOldFileStays) {
    enum Where { FOLDER_READ_ONLY, FILE_READ_ONLY, DISK_FULL };
    const struct {
        const char* what;
        Where where;
        bool as_a_player;  // an unprivileged user, when the tests run as root
        const char* reason;
    } cases[] = {
        {"a game folder its player may not write", FOLDER_READ_ONLY, true, "Permission denied"},
        // On DOS the game could not open a read-only file for writing
        // either: the folder's permission to replace the file does not
        // count, and a file without a write bit is read-only for root too.
        {"a SCORE.DAT its player may not write", FILE_READ_ONLY, true, "Permission denied"},
        {"a read-only SCORE.DAT, for root too", FILE_READ_ONLY, false, "Permission denied"},
        {"a full disk", DISK_FULL, false, "No space left on device"},
    };
    for (const auto& c : cases) {
        for (Quit quit : {SHIFT_F10, SIGNAL}) {
            SCOPED_TRACE(std::string(c.what) + (quit == SHIFT_F10 ? ", left Shift + F10" : ", SIGTERM"));
            Folder f;
            ASSERT_TRUE(f.ok);
            ASSERT_EQ(chmod(f.tmp.path().c_str(), 0755), 0);  // the player's way in
            std::string game = f.game;
            std::unique_ptr<SmallDisk> disk;
            if (c.where == DISK_FULL) {
                std::filesystem::create_directory(f.file("disk"));
                disk = std::make_unique<SmallDisk>(f.file("disk"));
                ASSERT_TRUE(disk->ok()) << "no tmpfs in a mount namespace of our own (unshare -m, unshare -rm): "
                                        << disk->said();
                game = disk->path() + "/game";
                std::filesystem::copy(f.game, game);
            }
            const std::string score = game + "/SCORE.DAT", table = score_file(low_table());
            ASSERT_TRUE(write_file(score, table));
            ASSERT_EQ(chmod(score.c_str(), c.where == FILE_READ_ONLY ? 0444 : 0666), 0);
            ASSERT_EQ(chmod(game.c_str(), c.where == FOLDER_READ_ONLY ? 0555 : 0777), 0);
            if (disk) {
                ASSERT_TRUE(disk->fill());
            }
            const std::set<std::string> before = names_in(game);
            const struct stat old = status_of(score);

            const ScenarioOutcome o = quit_in_the_opening(f.tmp.path(), game, quit, c.as_a_player);
            EXPECT_EQ(o.stuck, "") << o.run.err;
            EXPECT_EQ(o.run.status, 1) << "signal " << o.run.signal;
            EXPECT_EQ(o.run.err, "game file " + score + ": the high-score table was not saved: " + c.reason + "\n");
            EXPECT_EQ(o.calls.size(), 1u) << "the game's quit routine ran";
            EXPECT_EQ(read_file(score), table);
            EXPECT_EQ(status_of(score).st_ino, old.st_ino);
            EXPECT_EQ(status_of(score).st_mode, old.st_mode);
            EXPECT_EQ(names_in(game), before) << "nothing left beside";
            chmod(game.c_str(), 0755);
        }
    }
}

// ---- game folders that other users may write -------------------------------------

constexpr uid_t OTHER = OTHER_USER.uid;  // its group is the shared folders' group
const std::string NOT_FOLLOWED = "a symbolic link that another user may have put there is not followed";

// The other user puts a link to `to` at `at`, in place of what is there.
bool plant_link(const std::string& to, const std::string& at) { return link_as(OTHER_USER, to, at); }

// A game folder that root and the other user may both write: a group's
// folder (mode 2775, the other user's group) or a sticky one (1777).
enum Shared { GROUP, STICKY };
void share(const Folder& f, Shared shared) {
    ASSERT_EQ(chmod(f.tmp.path().c_str(), 0755), 0);  // the other user's way in
    ASSERT_EQ(chown(f.game.c_str(), 0, OTHER), 0);
    ASSERT_EQ(chmod(f.game.c_str(), shared == GROUP ? 02775 : 01777), 0);
}

// A link that the other user puts in a game folder both may write, where
// the table is read or saved, is never followed: put there before the
// start (a link to a file only root may read), it ends the start-up with
// its line and status 1 before anything is read through it; put there
// once the table is loaded (a link to a root-only file for the quit to
// overwrite), the quit does not save through it: its line, status 1. The
// files it leads to stay as they were. The player's own link is followed
// in such a folder, as anywhere.
TEST(ScoreFile, ALinkAnotherUserPutInASharedFolderIsNeverFollowed) {
    SKIP_UNLESS_ROOT("a second user (65534) plants the links");
    enum When { BEFORE_THE_START, DURING_THE_RUN };
    enum Whose { OTHERS, ROOTS, UNPRIVILEGED_PLAYERS };  // the link's; the last plays as user 65534 too
    const struct {
        const char* what;
        Shared shared;
        bool own_table;    // the player's SCORE.DAT is there
        const char* name;  // where the link is put
        When when;
        Whose whose;
    } cases[] = {
        {"2775, another's link as SCORE.DAT, before the start", GROUP, true, "SCORE.DAT", BEFORE_THE_START, OTHERS},
        {"1777, another's score.dat link, before the start", STICKY, false, "score.dat", BEFORE_THE_START, OTHERS},
        {"1777, another's score.dat link beside the player's SCORE.DAT, before the start", STICKY, true, "score.dat",
         BEFORE_THE_START, OTHERS},
        {"2775, another's link as SCORE.DAT, during the run", GROUP, true, "SCORE.DAT", DURING_THE_RUN, OTHERS},
        {"1777, another's score.dat link, during the run", STICKY, false, "score.dat", DURING_THE_RUN, OTHERS},
        {"2775, root's own link", GROUP, false, "SCORE.DAT", BEFORE_THE_START, ROOTS},
        {"1777, an unprivileged player's own link", STICKY, false, "score.dat", BEFORE_THE_START, UNPRIVILEGED_PLAYERS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        ASSERT_TRUE(f.ok);
        share(f, c.shared);
        const bool followed = c.whose != OTHERS;
        // Where the link leads: a table of the player's own, or a file only
        // root may read and write.
        std::filesystem::create_directory(f.file("elsewhere"));
        const std::string target = f.file("elsewhere/table"), at = f.game + "/" + c.name;
        const std::string table = score_file(followed ? low_table() : default_table());
        ASSERT_TRUE(write_file(target, table));
        const uid_t target_owner = c.whose == UNPRIVILEGED_PLAYERS ? OTHER : 0;
        for (const std::string& p : {f.file("elsewhere"), target}) ASSERT_EQ(chown(p.c_str(), target_owner, 0), 0);
        ASSERT_EQ(chmod(f.file("elsewhere").c_str(), followed ? 0755 : 0700), 0);
        ASSERT_EQ(chmod(target.c_str(), followed ? 0644 : 0600), 0);
        if (c.own_table) {
            ASSERT_TRUE(write_file(f.game + "/SCORE.DAT", score_file(low_table())));
        }
        if (c.when == BEFORE_THE_START) {
            if (c.whose == ROOTS)
                std::filesystem::create_symlink(target, at);
            else
                ASSERT_TRUE(plant_link(target, at));
        }
        std::set<std::string> names = names_in(f.game);
        names.insert(c.name);
        const struct stat old = status_of(target);

        Scenario s;
        s.watch({"f_04A4_0C33"});
        if (c.whose == UNPRIVILEGED_PLAYERS)
            s.before_start([] {
                if (!become(a_player())) _exit(102);
            });
        const bool during = c.when == DURING_THE_RUN;
        s.then(
            "opening_text", entered("f_0FD8_0960"),
            [during, target, at](Driver& d) {
                if (during) d.note("planted", plant_link(target, at));
            },
            5);
        quit_with_shift_f10(s);
        s.then(
            "never", [] { return false; }, nullptr, 0, 400);
        const ScenarioOutcome o = run_scenario(f.tmp.path(), headless_args(f.game, 400), s, 120);

        EXPECT_EQ(link_of(at), target) << "the link stays";
        EXPECT_EQ(names_in(f.game), names) << "nothing beside";
        EXPECT_EQ(names_in(f.file("elsewhere")), std::set<std::string>{"table"});
        EXPECT_EQ(read_file(target), table);
        if (followed) {
            expect_clean(o.run);
            EXPECT_EQ(o.run.err, "");
            EXPECT_EQ(o.calls.size(), 1u) << "the game's quit routine ran";
            EXPECT_NE(status_of(target).st_ino, old.st_ino) << "the table was saved where the link leads";
            continue;
        }
        EXPECT_EQ(o.run.status, 1) << "signal " << o.run.signal;
        if (during) {
            EXPECT_EQ(o.value("planted"), 1);
            EXPECT_EQ(o.run.err, "game file " + at + ": the high-score table was not saved: " + NOT_FOLLOWED + "\n");
            EXPECT_EQ(o.calls.size(), 1u) << "the game's quit routine ran";
        } else {
            EXPECT_EQ(o.run.err, "game file " + at + ": " + NOT_FOLLOWED + "\n");
            EXPECT_EQ(o.calls.size(), 0u) << "no quit routine";
        }
        EXPECT_EQ(status_of(target).st_ino, old.st_ino);
        EXPECT_EQ(status_of(target).st_mode, old.st_mode);
    }
}

// The save's close, once the quit routine has begun, kills the process
// (SIGKILL): the table's bytes are then in a temporary file not yet renamed.
bool quitting = false;
void (*traced_before)(CpuState*, uint16_t, uint16_t, const char*) = nullptr;
void kill_at_the_saves_close(CpuState* cpu, uint16_t seg, uint16_t off, const char* name) {
    if (traced_before) traced_before(cpu, seg, off, name);
    if (!name) return;
    if (std::strcmp(name, "f_04A4_0C33") == 0) quitting = true;
    if (quitting && std::strcmp(name, "fclose") == 0) raise(SIGKILL);
}

// A SCORE.DAT that the other user made set-user-ID, set-group-ID and sticky
// (mode 6777, bytes of its choosing) in a group's folder: root's save gives
// the new file the old one's owner and the permission bits alone. A save
// killed before its rename leaves the planted file as it was and one
// temporary file beside it, root's alone (0600). No file the save made
// ever has one of those bits.
TEST(ScoreFile, APlantedSetUserIdTableGivesTheSaveItsPermissionBitsOnly) {
    SKIP_UNLESS_ROOT("a second user (65534) plants the table, which root saves");
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed before the rename" : "saved");
        Folder f;
        ASSERT_TRUE(f.ok);
        share(f, GROUP);
        const std::string score = f.game + "/SCORE.DAT", table = score_file(low_table());
        const char *path = score.c_str(), *bytes = table.data();
        const size_t size = table.size();
        ASSERT_EQ(run_as(OTHER_USER,
                         [path, bytes, size] {
                             const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
                             const bool made =
                                 fd >= 0 && write(fd, bytes, size) == ssize_t(size) && fchmod(fd, 06777) == 0;
                             if (fd >= 0) close(fd);
                             return made ? 0 : 1;
                         }),
                  0);
        ASSERT_EQ(status_of(score).st_mode & 07777, 06777u);
        const std::set<std::string> before = names_in(f.game);

        Scenario s;
        if (killed)
            s.before_start([] {
                traced_before = trace_hook;
                trace_hook = kill_at_the_saves_close;
            });
        s.then("opening_text", entered("f_0FD8_0960"), nullptr, 5);
        quit_with_shift_f10(s);
        s.then(
            "never", [] { return false; }, nullptr, 0, 400);
        const ScenarioOutcome o = run_scenario(f.tmp.path(), headless_args(f.game, 400), s, 120);

        EXPECT_EQ(read_file(score), table);
        const struct stat st = status_of(score);
        if (!killed) {
            expect_clean(o.run);
            EXPECT_EQ(o.run.err, "");
            EXPECT_EQ(st.st_uid, OTHER) << "the owner kept";
            EXPECT_EQ(st.st_gid, OTHER);
            EXPECT_EQ(st.st_mode & 07777, 0777u);
            EXPECT_EQ(names_in(f.game), before);
        } else {
            EXPECT_EQ(o.run.signal, SIGKILL);
            EXPECT_EQ(st.st_uid, OTHER) << "the planted file, as it was";
            EXPECT_EQ(st.st_mode & 07777, 06777u);
            std::set<std::string> left = names_in(f.game);
            for (const std::string& name : before) left.erase(name);
            ASSERT_EQ(left.size(), 1u);
            const std::string temp = *left.begin();
            EXPECT_TRUE(temp.rfind("SCORE.DAT.", 0) == 0 && temp.size() == 20 && temp.substr(16) == ".tmp") << temp;
            EXPECT_EQ(status_of(f.game + "/" + temp).st_uid, 0u);
            EXPECT_EQ(status_of(f.game + "/" + temp).st_mode & 07777, 0600u);
        }
        for (const std::string& name : names_in(f.game)) {
            if (killed && name == "SCORE.DAT") continue;  // the planted file
            EXPECT_EQ(status_of(f.game + "/" + name).st_mode & 07000, 0u) << name;
        }
    }
}

// Root's save of a player's table gives the new file the old one's owner,
// group and permission bits, so that the player's own next save is not
// refused; that save keeps them too.
TEST(ScoreFile, RootsSaveOfAPlayersTableKeepsItsOwnerAndThePlayersNextSaveWorks) {
    SKIP_UNLESS_ROOT("a second user (65534) owns the table that root saves");
    Folder f;
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(chmod(f.tmp.path().c_str(), 0755), 0);  // the player's way in
    const std::string score = f.game + "/SCORE.DAT";
    ASSERT_TRUE(write_file(score, score_file(low_table())));
    ASSERT_EQ(chmod(score.c_str(), 0640), 0);
    ASSERT_EQ(chown(f.game.c_str(), OTHER, OTHER), 0);  // the player's folder and files
    for (const std::string& name : names_in(f.game)) ASSERT_EQ(chown((f.game + "/" + name).c_str(), OTHER, OTHER), 0);
    for (const bool as_the_player : {false, true}) {
        SCOPED_TRACE(as_the_player ? "the player's save after root's" : "root's save");
        const ino_t old_inode = status_of(score).st_ino;
        const ScenarioOutcome o = quit_in_the_opening(f.tmp.path(), f.game, SHIFT_F10, as_the_player);
        expect_clean(o.run);
        EXPECT_EQ(o.run.err, "");
        EXPECT_EQ(o.calls.size(), 1u) << "the game's quit routine ran";
        const struct stat st = status_of(score);
        EXPECT_NE(st.st_ino, old_inode) << "the table was saved, as a new file";
        EXPECT_EQ(st.st_uid, OTHER);
        EXPECT_EQ(st.st_gid, OTHER);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        expect_scores(score, low_table());
    }
}

// The game folder is held from the start: a name on the way to it that the
// other user switches during the run, to a link to a folder that only root
// may enter, changes nothing. In a group's folder (2775) the game folder is
// moved away and a link put in its place; in a sticky folder of the other
// user's (1777), their link to the game folder is made to lead to root's
// folder instead. The game goes on reading its voice clips from the folder
// it started in, and its quit saves the table there; nothing is written in
// root's folder.
TEST(ScoreFile, NamesOnTheWayToTheGameFolderSwitchedDuringTheRunChangeNothing) {
    SKIP_UNLESS_ROOT("a second user (65534) owns the files and switches the names");
    enum Way { GROUP_FOLDER_MOVED, STICKY_LINK_MADE_TO_LEAD_ELSEWHERE };
    const struct {
        const char* what;
        Way way;
    } cases[] = {
        {"2775: the game folder moved and a link put in its place", GROUP_FOLDER_MOVED},
        {"1777: the other user's link to the game folder made to lead elsewhere", STICKY_LINK_MADE_TO_LEAD_ELSEWHERE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        ASSERT_TRUE(f.ok);
        ASSERT_EQ(chmod(f.tmp.path().c_str(), 0755), 0);  // the other user's way in
        const std::string victim = f.file("root-only"), way = f.file("way"), played = way + "/vak";
        std::filesystem::create_directory(victim);
        ASSERT_EQ(chmod(victim.c_str(), 0700), 0);
        ASSERT_TRUE(write_file(victim + "/keep", "keep"));
        std::filesystem::create_directory(way);
        const bool moved = c.way == GROUP_FOLDER_MOVED;
        const std::string moved_to = played + ".old";
        const std::string started_in = moved ? moved_to : f.game;  // the game folder once the name is switched
        if (moved) {
            ASSERT_EQ(chown(way.c_str(), 0, OTHER), 0);
            ASSERT_EQ(chmod(way.c_str(), 02775), 0);
            std::filesystem::rename(f.game, played);
        } else {
            ASSERT_EQ(chown(way.c_str(), OTHER, OTHER), 0);
            ASSERT_EQ(chmod(way.c_str(), 01777), 0);
            ASSERT_TRUE(plant_link("../game", played));
        }

        Scenario s;
        s.watch({"f_04A4_0C33"});
        s.then(
            "opening_text", entered("f_0FD8_0960"),
            [moved, played, moved_to](Driver& d) {
                const char *name = played.c_str(), *aside = moved_to.c_str();
                d.note("switched", run_as(OTHER_USER, [moved, name, aside] {
                                       return (moved ? rename(name, aside) : unlink(name)) == 0 &&
                                                      symlink("../root-only", name) == 0
                                                  ? 0
                                                  : 1;
                                   }) == 0);
            },
            5);
        s.then("voice_clip", entered("f_113E_0178"), nullptr, 5);
        quit_with_shift_f10(s);
        s.then(
            "never", [] { return false; }, nullptr, 0, 400);
        const ScenarioOutcome o = run_scenario(f.tmp.path(), headless_args(played, 400), s, 120);

        EXPECT_EQ(o.stuck, "") << o.run.err;
        EXPECT_EQ(o.value("switched"), 1);
        expect_clean(o.run);
        EXPECT_EQ(o.run.err, "") << "the voice clips were read where the game started";
        EXPECT_EQ(o.calls.size(), 1u) << "the game's quit routine ran";
        EXPECT_EQ(link_of(played), "../root-only");
        EXPECT_EQ(names_in(victim), std::set<std::string>{"keep"}) << "nothing written in root's folder";
        EXPECT_EQ(read_file(victim + "/keep"), "keep");
        expect_scores(started_in + "/score.dat", default_table());
    }
}

}  // namespace
