// What the host's file opens do with something other than a regular file
// at the path: the game's files and the settings file (host_file_open,
// host_file_read) refuse it at once and never replace it; a capture
// (host_file_write) takes any file that opens at once, and a FIFO without a
// reader is not waited for. How a replacement ("w") is made: a new
// temporary file for the player alone that no planted name or link can
// stand in for, in the folder of the file it replaces (the end of a chain
// of links), held to the end, given that file's owner where root may give
// it and its permission bits and no others; a file with no write bit is
// never replaced; a replacement that fails leaves the old file as it was,
// nothing beside it, and the reason. Which links the files the program
// replaces are reached through: only those no other user could have put
// there. And the files of a held folder, found through the hold whatever
// becomes of the names on the way to it.
#include "runtime/host/host_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>

#include "runtime/host/find_path.h"
#include "runtime/host/quit.h"
#include "support/e2e.h"
#include "support/machine.h"
#include "support/users.h"
#include "support/waits.h"

// The system's random bytes, which the temporary names are made of: the
// real ones, but for the next `given_draws` calls, which get `given_bytes`.
namespace {
unsigned char given_bytes[16];
int given_draws = 0;
}  // namespace
extern "C" ssize_t getrandom(void* buf, size_t n, unsigned int flags) {
    if (given_draws > 0 && n <= sizeof given_bytes) {
        --given_draws;
        std::memcpy(buf, given_bytes, n);
        return ssize_t(n);
    }
    return syscall(SYS_getrandom, buf, n, flags);
}

namespace {

enum Opener { OPEN_READ, OPEN_UPDATE, OPEN_REPLACE, READ_STREAM, WRITE_CAPTURE };

// True when the opener opened the path (and it was closed again).
bool opens(Opener how, const std::string& path) {
    if (how == READ_STREAM || how == WRITE_CAPTURE) {
        FILE* f = how == READ_STREAM ? host_file_read(path.c_str()) : host_file_write(path.c_str(), "wb");
        if (f) std::fclose(f);
        return f != nullptr;
    }
    HostFile file;
    const char* mode = how == OPEN_READ ? "rb" : how == OPEN_UPDATE ? "r+b" : "wb";
    if (!host_file_open(&file, path.c_str(), mode)) return false;
    host_file_close(&file);
    return true;
}

TEST(HostFile, OnlyRegularFilesOpenAndNothingWaits) {
    TempDir dir;
    const std::string fifo = dir.file("fifo"), folder = dir.file("folder"), plain = dir.file("plain");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    FILE* f = std::fopen(plain.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fclose(f);
    const struct {
        const char* what;
        std::string path;
        bool opened[5];  // by OPEN_READ, OPEN_UPDATE, OPEN_REPLACE, READ_STREAM, WRITE_CAPTURE
    } cases[] = {
        {"a regular file", plain, {true, true, true, true, true}},
        {"a FIFO without a reader", fifo, {false, false, false, false, false}},
        {"a folder", folder, {false, false, false, false, false}},
        {"a device", "/dev/null", {false, false, false, false, true}},
    };
    for (const auto& c : cases) {
        for (Opener how : {OPEN_READ, OPEN_UPDATE, OPEN_REPLACE, READ_STREAM, WRITE_CAPTURE}) {
            if (how == OPEN_REPLACE && c.path == "/dev/null") continue;  // not ours to replace
            SCOPED_TRACE(std::string(c.what) + ", opener " + std::to_string(how));
            const FifoDeadline deadline({fifo}, "the open to pass the FIFO by");
            EXPECT_EQ(opens(how, c.path), c.opened[how]);
        }
        struct stat st;
        ASSERT_EQ(stat(c.path.c_str(), &st), 0);
        if (c.path == fifo) {
            EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was not replaced";
        }
        if (c.path == folder) {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        }
    }
    // Nothing was left beside them either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{}), 3);
}

// ---- replacements ---------------------------------------------------------------

using e2e::link_of;
using e2e::names_in;

unsigned mode_of(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
}

// Writes `bytes` as a replacement of path; the temporary file's name while
// it was open, or "" when the open failed.
std::string replace(const std::string& path, const std::string& bytes, int* close_result = nullptr) {
    HostFile file;
    if (!host_file_open(&file, path.c_str(), "wb")) return "";
    const std::string temp = file.temp;
    std::fwrite(bytes.data(), 1, bytes.size(), file.fp);
    const int r = host_file_close(&file);
    if (close_result) *close_result = r;
    return temp;
}

TEST(HostFileReplace, TheTemporaryFileIsNewAndNothingPlantedAtItsNameIsFollowed) {
    TempDir dir;
    const std::string target = dir.file("SCORE.DAT"), victim = dir.file("victim");
    ASSERT_TRUE(e2e::write_file(target, "old"));
    ASSERT_TRUE(e2e::write_file(victim, "victim"));
    // The name is the target's, a random part and ".tmp", beside it, and
    // differs from one replacement to the next.
    const std::string first = replace(target, "one"), second = replace(target, "two");
    EXPECT_TRUE(first.rfind(target + ".", 0) == 0 && first.size() == target.size() + 11 &&
                first.substr(first.size() - 4) == ".tmp")
        << first;
    EXPECT_NE(first, second);
    EXPECT_EQ(read_file(target), "two");

    // The same random bytes give the same name: learn it, then plant there.
    std::memset(given_bytes, 7, sizeof given_bytes);
    given_draws = 1;
    const std::string drawn = replace(target, "three");
    ASSERT_FALSE(drawn.empty());
    const struct {
        const char* what;
        bool link;      // a link to the victim, else a file of our own
        int draws;      // how many draws give the planted name
        bool replaced;  // whether the replacement is made
    } cases[] = {
        {"a link at the name", true, 1, true},
        {"a file at the name", false, 1, true},
        {"a link at every name it draws", true, 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(drawn);
        if (c.link)
            std::filesystem::create_symlink(victim, drawn);
        else
            ASSERT_TRUE(e2e::write_file(drawn, "planted"));
        const std::set<std::string> before = names_in(dir.path());
        given_draws = c.draws;
        int closed = -2;
        const std::string temp = replace(target, "new", &closed);
        given_draws = 0;
        EXPECT_NE(temp, drawn);
        EXPECT_EQ(read_file(victim), "victim") << "the link's target is untouched";
        EXPECT_EQ(c.link ? link_of(drawn) : read_file(drawn), c.link ? victim : "planted");
        EXPECT_EQ(names_in(dir.path()), before) << "nothing left beside";
        if (c.replaced) {
            EXPECT_EQ(closed, 0);
            EXPECT_EQ(read_file(target), "new");
            ASSERT_TRUE(e2e::write_file(target, "old"));
        } else {
            EXPECT_EQ(temp, "");
            EXPECT_STREQ(host_file_open_error(), std::strerror(EEXIST));
            EXPECT_EQ(read_file(target), "old");
        }
    }
}

// The bytes of a file of the test's own whatever its mode (checked first):
// root reads any file, its owner once it has given itself the read bit.
std::string read_own_file(const std::string& path) {
    chmod(path.c_str(), 0600);
    return read_file(path);
}

// The new file gets the replaced file's permission bits and nothing more:
// never a set-user-ID, set-group-ID or sticky bit. It is made for the
// player alone (0600) while it is written. A file with no write bit at all
// is read-only for everyone, root included: it is not replaced.
TEST(HostFileReplace, GivesThePermissionBitsOnlyAndNeverReplacesAReadOnlyFile) {
    TempDir dir;
    const mode_t umask_before = umask(022);
    constexpr unsigned KEPT = 0xFFFF;  // not replaced
    const struct {
        unsigned old_mode, new_mode;
    } cases[] = {
        {0600, 0600},  {0640, 0640},  {0664, 0664}, {0705, 0705}, {0222, 0222}, {06777, 0777}, {04755, 0755},
        {02775, 0775}, {01666, 0666}, {0444, KEPT}, {0555, KEPT}, {0, KEPT},    {06555, KEPT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.old_mode));
        const std::string target = dir.file("file" + std::to_string(c.old_mode));
        ASSERT_TRUE(e2e::write_file(target, "old"));
        ASSERT_EQ(chmod(target.c_str(), c.old_mode), 0);
        struct stat old_st;
        ASSERT_EQ(stat(target.c_str(), &old_st), 0);
        const std::set<std::string> before = names_in(dir.path());
        HostFile file;
        const bool opened = host_file_open(&file, target.c_str(), "wb");
        EXPECT_EQ(opened, c.new_mode != KEPT);
        if (!opened) {
            EXPECT_STREQ(host_file_open_error(), std::strerror(EACCES));
            EXPECT_EQ(mode_of(target), c.old_mode);
            EXPECT_EQ(names_in(dir.path()), before) << "nothing beside";
            EXPECT_EQ(read_own_file(target), "old");
            continue;
        }
        EXPECT_EQ(mode_of(file.temp), 0600u) << "the player's alone while it is written";
        std::fputs("new", file.fp);
        EXPECT_EQ(host_file_close(&file), 0);
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_NE(st.st_ino, old_st.st_ino) << "a new file took its place";
        EXPECT_EQ(st.st_mode & 07777, c.new_mode);
        EXPECT_EQ(read_own_file(target), "new");
    }
    // A new file: 0666 less the umask, as any file the program creates.
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        umask(mask);
        const std::string made = dir.file("new" + std::to_string(mask));
        HostFile file;
        ASSERT_TRUE(host_file_open(&file, made.c_str(), "wb"));
        EXPECT_EQ(mode_of(file.temp), 0600u);
        EXPECT_EQ(host_file_close(&file), 0);
        EXPECT_EQ(mode_of(made), 0666u & ~mask);
    }
    umask(umask_before);
}

TEST(HostFileReplace, ALinkIsFollowedToTheFileItNamesWhichIsReplacedBesideItself) {
    TempDir dir;
    for (const char* sub : {"game", "links", "real"}) std::filesystem::create_directory(dir.file(sub));
    // game/SCORE.DAT -> ../links/relative -> (absolute) real/score.dat.
    const std::string path = dir.file("game/SCORE.DAT"), real = dir.file("real/score.dat");
    std::filesystem::create_symlink("../links/relative", path);
    std::filesystem::create_symlink(real, dir.file("links/relative"));
    ASSERT_TRUE(e2e::write_file(real, "old"));
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    HostFile file;
    ASSERT_TRUE(host_file_open(&file, path.c_str(), "wb"));
    EXPECT_EQ(std::filesystem::path(file.temp).parent_path(), dir.file("real")) << file.temp;
    std::fputs("new", file.fp);
    EXPECT_EQ(host_file_close(&file), 0);
    EXPECT_EQ(link_of(path), "../links/relative");
    EXPECT_EQ(link_of(dir.file("links/relative")), real);
    EXPECT_EQ(read_file(real), "new");
    EXPECT_EQ(mode_of(real), 0640u);
    for (const char* sub : {"game", "links", "real"}) EXPECT_EQ(names_in(dir.file(sub)).size(), 1u) << sub;

    // A link that leads nowhere: the file it names is made.
    std::filesystem::create_symlink("made.dat", dir.file("game/dangling"));
    EXPECT_NE(replace(dir.file("game/dangling"), "made"), "");
    EXPECT_EQ(link_of(dir.file("game/dangling")), "made.dat");
    EXPECT_EQ(read_file(dir.file("game/made.dat")), "made");

    // Links that end at no regular file are refused, and stay as they were.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    std::filesystem::create_symlink(dir.file("fifo"), dir.file("to_fifo"));
    std::filesystem::create_symlink("/dev/null", dir.file("to_null"));
    std::filesystem::create_symlink("loop_b", dir.file("loop_a"));
    std::filesystem::create_symlink("loop_a", dir.file("loop_b"));
    const struct {
        const char* name;
        std::string error;
    } refused[] = {
        {"to_fifo", "not a regular file"},
        {"to_null", "not a regular file"},
        {"loop_a", std::strerror(ELOOP)},
    };
    const std::set<std::string> before = names_in(dir.path());
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        const FifoDeadline deadline({dir.file("fifo")}, "the replacement to pass the FIFO by");
        EXPECT_EQ(replace(dir.file(r.name), "new"), "");
        EXPECT_EQ(host_file_open_error(), r.error);
        EXPECT_FALSE(host_file_open_missing());
    }
    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_EQ(link_of(dir.file("to_null")), "/dev/null");
}

TEST(HostFileReplace, AFailureLeavesTheOldFileNothingBesideItAndTheReason) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // a player's way in
    const std::string folder = dir.file("game");
    enum How { WRITE_FAILED, FILE_TOO_LARGE, FOLDER_READ_ONLY, FILE_READ_ONLY };
    const struct {
        const char* what;
        How how;
        int error;
    } cases[] = {
        // What the C library's fwrite notes when a byte does not go out.
        {"a write that failed", WRITE_FAILED, ENOSPC},
        // The bytes reach the system only at the close, which refuses them.
        {"bytes beyond the file size limit", FILE_TOO_LARGE, EFBIG},
        {"a folder the player may not write", FOLDER_READ_ONLY, EACCES},
        {"a file the player may not write", FILE_READ_ONLY, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        const std::string target = folder + "/SCORE.DAT";
        ASSERT_TRUE(e2e::write_file(target, "old table"));
        ASSERT_EQ(chmod(target.c_str(), c.how == FILE_READ_ONLY ? 0444 : 0666), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.how == FOLDER_READ_ONLY ? 0555 : 0777), 0);
        const std::set<std::string> before = names_in(folder);
        int error = 0;
        if (c.how == WRITE_FAILED || c.how == FILE_TOO_LARGE) {
            HostFile file;
            ASSERT_TRUE(host_file_open(&file, target.c_str(), "wb"));
            rlimit limit;
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
            const rlimit small{4, limit.rlim_max};
            struct sigaction before_pipe {};
            struct sigaction before_xfsz {};
            sigaction(SIGPIPE, nullptr, &before_pipe);
            sigaction(SIGXFSZ, nullptr, &before_xfsz);
            ignore_write_signals();  // as the program does from its start
            if (c.how == FILE_TOO_LARGE) {
                ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            } else {
                file.failed = true;
                file.error = ENOSPC;
            }
            std::fputs("new table", file.fp);
            errno = 0;
            EXPECT_EQ(host_file_close(&file), -1);
            error = errno;
            setrlimit(RLIMIT_FSIZE, &limit);
            sigaction(SIGPIPE, &before_pipe, nullptr);
            sigaction(SIGXFSZ, &before_xfsz, nullptr);
        } else {
            const std::string path = target;
            error = run_as(a_player(), [path] {
                HostFile file;
                if (host_file_open(&file, path.c_str(), "wb")) return 0;
                return std::strcmp(host_file_open_error(), std::strerror(EACCES)) == 0 ? EACCES : 1;
            });
        }
        EXPECT_EQ(error, c.error) << std::strerror(error);
        EXPECT_EQ(read_file(target), "old table");
        EXPECT_EQ(mode_of(target), c.how == FILE_READ_ONLY ? 0444u : 0666u);
        EXPECT_EQ(names_in(folder), before);
        chmod(folder.c_str(), 0755);
    }
}

// The new file gets the replaced file's owner and group where the system
// lets the process give them (root), before its permission bits, which the
// change of owner leaves as the old file's less the set-ID bits. A player
// who may not give them replaces the file all the same, with a file of
// their own.
TEST(HostFileReplace, KeepsTheOwnerAndGroupWhereTheSystemLetsThemBeGiven) {
    SKIP_UNLESS_ROOT("another user's files are made and given with chown");
    constexpr uid_t PLAYER = 65534, OTHER = 65533;
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);  // the player may write the folder too
    const struct {
        const char* what;
        bool by_the_player;
        uid_t owner;
        gid_t group;
        mode_t mode;
        uid_t new_owner;
        gid_t new_group;
        mode_t new_mode;
    } cases[] = {
        {"root replaces a player's file", false, PLAYER, PLAYER, 0640, PLAYER, PLAYER, 0640},
        {"root replaces a file of one user and another's group", false, PLAYER, OTHER, 0664, PLAYER, OTHER, 0664},
        {"root replaces a player's set-user-ID file", false, PLAYER, PLAYER, 06755, PLAYER, PLAYER, 0755},
        {"a player replaces root's file", true, 0, 0, 0666, PLAYER, PLAYER, 0666},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = dir.file("SCORE.DAT");
        std::filesystem::remove(target);
        ASSERT_TRUE(e2e::write_file(target, "old"));
        ASSERT_EQ(chown(target.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
        const auto save = [target] {
            int closed = -1;
            return replace(target, "new", &closed) != "" && closed == 0 ? 0 : 1;
        };
        EXPECT_EQ(c.by_the_player ? run_as(OTHER_USER, save) : save(), 0);
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(read_file(target), "new");
        EXPECT_EQ(st.st_uid, c.new_owner);
        EXPECT_EQ(st.st_gid, c.new_group);
        EXPECT_EQ(st.st_mode & 07777, c.new_mode);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"SCORE.DAT"});
    }
}

// In a sticky folder that everyone may write (1777), another user's file
// is replaced by a player who is not root only in a folder of the
// player's own, which the system lets its owner clear of anyone's files,
// and only when that user let the player write it: in another's sticky
// folder the rename is refused ("Operation not permitted"), and a file
// the player may not write is refused before anything is made
// ("Permission denied"). A save that fails leaves the file as it was and
// nothing beside it.
TEST(HostFileReplace, AnotherUsersFileInAStickyFolderIsReplacedOnlyInThePlayersOwn) {
    SKIP_UNLESS_ROOT("another user's files are made and given with chown");
    constexpr uid_t PLAYER = 65534, OTHER = 65533;
    const struct {
        const char* what;
        uid_t folder_owner;
        mode_t file_mode;
        int error;  // of the save, as the player makes it
    } cases[] = {
        {"the player's folder, a file the player may write", PLAYER, 0666, 0},
        {"the player's folder, a file the player may not write", PLAYER, 0644, EACCES},
        {"root's folder, a file the player may write", 0, 0666, EPERM},
        {"root's folder, a file the player may not write", 0, 0644, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // the player's way in
        const std::string folder = dir.file("shared"), target = folder + "/score.dat";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_TRUE(e2e::write_file(target, "theirs"));
        ASSERT_EQ(chown(target.c_str(), OTHER, OTHER), 0);
        ASSERT_EQ(chmod(target.c_str(), c.file_mode), 0);
        ASSERT_EQ(chown(folder.c_str(), c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
        EXPECT_EQ(run_as(OTHER_USER,
                         [target] {
                             int closed = -1;
                             errno = 0;
                             const bool opened = replace(target, "new", &closed) != "";
                             return opened && closed == 0 ? 0 : errno;
                         }),
                  c.error);
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(read_file(target), c.error ? "theirs" : "new");
        EXPECT_EQ(st.st_uid, c.error ? OTHER : PLAYER);
        EXPECT_EQ(names_in(folder), std::set<std::string>{"score.dat"});
    }
}

// ---- the folder held through a save --------------------------------------------

// The replacement holds the folder it began in: a folder moved away and
// replaced by a link during the save, or the file's name made a link, send
// neither the new file nor the removal of the temporary file elsewhere.
TEST(HostFileReplace, TheFolderItBeganInIsHeldToTheEnd) {
    TempDir dir;
    const std::string game = dir.file("game"), moved = dir.file("moved"), elsewhere = dir.file("elsewhere");
    enum Change { FOLDER_MOVED, NAME_MADE_A_LINK, FOLDER_MOVED_THEN_DROPPED };
    const struct {
        const char* what;
        Change change;
    } cases[] = {
        {"the folder moved and a link to another in its place", FOLDER_MOVED},
        {"the file's name made a link to another file", NAME_MADE_A_LINK},
        {"the folder moved, then the replacement dropped (a second signal)", FOLDER_MOVED_THEN_DROPPED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& f : {game, moved, elsewhere}) std::filesystem::remove_all(f);
        for (const std::string& f : {game, elsewhere}) std::filesystem::create_directory(f);
        ASSERT_TRUE(e2e::write_file(game + "/SCORE.DAT", "old"));
        ASSERT_TRUE(e2e::write_file(elsewhere + "/SCORE.DAT", "victim"));
        HostFile file;
        ASSERT_TRUE(host_file_open(&file, (game + "/SCORE.DAT").c_str(), "wb"));
        std::fputs("new", file.fp);
        if (c.change == NAME_MADE_A_LINK) {
            std::filesystem::remove(game + "/SCORE.DAT");
            std::filesystem::create_symlink(elsewhere + "/SCORE.DAT", game + "/SCORE.DAT");
        } else {
            std::filesystem::rename(game, moved);
            std::filesystem::create_symlink(elsewhere, game);
        }
        if (c.change == FOLDER_MOVED_THEN_DROPPED) host_file_drop_replacements();
        const int closed = host_file_close(&file);
        EXPECT_EQ(read_file(elsewhere + "/SCORE.DAT"), "victim");
        EXPECT_EQ(names_in(elsewhere), std::set<std::string>{"SCORE.DAT"});
        switch (c.change) {
        case FOLDER_MOVED:
            EXPECT_EQ(closed, 0);
            EXPECT_EQ(read_file(moved + "/SCORE.DAT"), "new");
            EXPECT_EQ(names_in(moved), std::set<std::string>{"SCORE.DAT"});
            break;
        case NAME_MADE_A_LINK:
            EXPECT_EQ(closed, 0);
            EXPECT_EQ(link_of(game + "/SCORE.DAT"), "") << "the link itself was replaced";
            EXPECT_EQ(read_file(game + "/SCORE.DAT"), "new");
            EXPECT_EQ(names_in(game), std::set<std::string>{"SCORE.DAT"});
            break;
        case FOLDER_MOVED_THEN_DROPPED:
            EXPECT_EQ(closed, -1);
            EXPECT_EQ(read_file(moved + "/SCORE.DAT"), "old");
            EXPECT_EQ(names_in(moved), std::set<std::string>{"SCORE.DAT"}) << "the temporary file went";
            break;
        }
    }
}

// ---- a folder held from the start ----------------------------------------------

// Files found and opened in a held folder are that folder's, whatever
// becomes of the names on the way to it: the folder moved and another put
// in its place, a folder above it moved and another put there, the folder's
// name made a link to another. Reads, replacements and the lookup in any
// case go to the folder that was held; the messages name it as it was
// named. A folder that could not be held fails every open with the reason.
TEST(HostFolder, ItsFilesAreFoundThroughTheHoldWhateverBecomesOfTheNamesOnTheWay) {
    TempDir dir;
    enum Change { NONE, FOLDER_MOVED, FOLDER_ABOVE_MOVED, NAME_MADE_A_LINK };
    const struct {
        const char* what;
        Change change;
        const char* held_now;  // where the held folder is once the names changed
    } cases[] = {
        {"nothing changed", NONE, "above/game"},
        {"the folder moved and another in its place", FOLDER_MOVED, "above/moved"},
        {"the folder above moved and another in its place", FOLDER_ABOVE_MOVED, "moved/game"},
        {"the folder's name made a link to another", NAME_MADE_A_LINK, "above/moved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : {"above", "moved", "other"}) std::filesystem::remove_all(dir.file(f));
        std::filesystem::create_directories(dir.file("above/game"));
        std::filesystem::create_directories(dir.file("other/game"));
        ASSERT_TRUE(e2e::write_file(dir.file("above/game/VAK.DAT"), "held"));
        ASSERT_TRUE(e2e::write_file(dir.file("other/game/vak.dat"), "other"));
        const std::string named = dir.file("above/game");
        HostFolder folder;
        ASSERT_TRUE(host_folder_hold(&folder, named.c_str())) << std::strerror(folder.error);
        switch (c.change) {
        case NONE: break;
        case FOLDER_MOVED:
            std::filesystem::rename(named, dir.file("above/moved"));
            std::filesystem::rename(dir.file("other/game"), named);
            break;
        case FOLDER_ABOVE_MOVED:
            std::filesystem::rename(dir.file("above"), dir.file("moved"));
            std::filesystem::rename(dir.file("other"), dir.file("above"));
            break;
        case NAME_MADE_A_LINK:
            std::filesystem::rename(named, dir.file("above/moved"));
            std::filesystem::create_directory_symlink("../other/game", named);
            break;
        }
        char found[64];
        long long size = 0;
        EXPECT_TRUE(host_find_path(folder, "vak.dat", found, sizeof found, &size));
        EXPECT_STREQ(found, "VAK.DAT");
        EXPECT_EQ(size, 4);
        HostFile file;
        ASSERT_TRUE(host_file_open_in(&file, &folder, found, "rb")) << host_file_open_error();
        EXPECT_EQ(std::string(file.target), named + "/VAK.DAT") << "as named";
        char bytes[8] = {};
        EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file.fp), 4u);
        EXPECT_STREQ(bytes, "held");
        host_file_close(&file);
        // A file made new and a file replaced.
        for (const char* name : {"score.dat", "VAK.DAT"}) {
            ASSERT_TRUE(host_file_open_in(&file, &folder, name, "wb")) << host_file_open_error();
            std::fputs("new", file.fp);
            EXPECT_EQ(host_file_close(&file), 0);
        }
        const std::string held = dir.file(c.held_now);
        EXPECT_EQ(names_in(held), (std::set<std::string>{"VAK.DAT", "score.dat"}));
        EXPECT_EQ(read_file(held + "/VAK.DAT"), "new");
        if (c.change != NONE) {
            EXPECT_EQ(names_in(named), std::set<std::string>{"vak.dat"}) << "nothing in the other folder";
            EXPECT_EQ(read_file(named + "/vak.dat"), "other");
        }
        host_folder_release(&folder);
        EXPECT_EQ(folder.fd, -1);
    }

    // A folder that is not there: every open fails as one of its files
    // that is not there, the lookup takes the names as written.
    HostFolder missing;
    EXPECT_FALSE(host_folder_hold(&missing, dir.file("missing").c_str()));
    EXPECT_EQ(missing.error, ENOENT);
    char found[64];
    EXPECT_FALSE(host_find_path(missing, "sub//vak.dat", found, sizeof found));
    EXPECT_STREQ(found, "sub/vak.dat");
    for (const char* mode : {"rb", "wb"}) {
        HostFile file;
        EXPECT_FALSE(host_file_open_in(&file, &missing, "vak.dat", mode));
        EXPECT_TRUE(host_file_open_missing());
        EXPECT_STREQ(host_file_open_error(), std::strerror(ENOENT));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

// The way to a held folder, where every link on it may be followed (the
// test's own, in its own folders), leads where the system's own walk of
// the path leads, or fails as that fails: relative and absolute link
// texts, ".." in a link and after one, a link to a link, a link to a
// folder on the way, a link to "/", trailing slashes, a path relative to
// the working folder, chains of 40 links (the system's limit, every link
// of the path counted) and 41, a loop, a link that leads nowhere, a file
// on the way or at the end, an empty path, and the system's own links in
// /proc, which lead where their text need not (a descriptor of a folder
// removed meanwhile).
TEST(HostFolder, TheWayToItLeadsWhereTheSystemsWalkLeads) {
    TempDir dir;
    const std::string d = dir.path();
    std::filesystem::create_directories(d + "/above/game");
    ASSERT_TRUE(e2e::write_file(d + "/file", "x"));
    const std::pair<const char*, std::string> links[] = {
        {"relative", "above/game"},
        {"absolute", d + "/above/game"},
        {"dots", "above/../above/./game/"},
        {"link-to-link", "relative"},
        {"folder-link", "above"},
        {"root", "/"},
        {"dangling", "nowhere"},
        {"loop-a", "loop-b"},
        {"loop-b", "loop-a"},
        {"chain1", "above/game"},
    };
    for (const auto& [name, text] : links) std::filesystem::create_symlink(text, d + "/" + name);
    for (int k = 2; k <= 41; ++k)
        std::filesystem::create_symlink("chain" + std::to_string(k - 1), d + "/chain" + std::to_string(k));
    std::filesystem::create_directory(d + "/removed");
    const int removed = open((d + "/removed").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(removed, 0);
    std::filesystem::remove(d + "/removed");
    const struct {
        std::string path;
        int error;  // what the hold and the system's walk both give
    } cases[] = {
        {d + "/above/game", 0},
        {std::filesystem::relative(d + "/above/game").string(), 0},
        {d + "/relative", 0},
        {d + "/absolute", 0},
        {d + "/dots", 0},
        {d + "/link-to-link", 0},
        {d + "/folder-link/game", 0},
        {d + "/folder-link/../relative", 0},
        {d + "/root", 0},
        {d + "/above/game//", 0},
        {d + "/chain40", 0},
        {d + "/chain41", ELOOP},
        {d + "/loop-a", ELOOP},
        {d + "/dangling", ENOENT},
        {d + "/file", ENOTDIR},
        {d + "/file/game", ENOTDIR},
        {"", ENOENT},
        {"/proc/self/cwd", 0},
        {"/proc/self/fd/" + std::to_string(removed), 0},
        {"/proc/self/root" + d + "/relative", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        struct stat system {};
        const int walked = stat(c.path.c_str(), &system) != 0 ? errno : S_ISDIR(system.st_mode) ? 0 : ENOTDIR;
        EXPECT_EQ(walked, c.error) << "the system's walk";
        HostFolder folder;
        const bool held = host_folder_hold(&folder, c.path.c_str());
        EXPECT_EQ(held ? 0 : folder.error, c.error) << std::strerror(folder.error);
        if (!held) {
            EXPECT_STREQ(host_file_open_error(), std::strerror(c.error));
            EXPECT_FALSE(host_file_open_refused());
            continue;
        }
        struct stat st {};
        ASSERT_EQ(fstat(folder.fd, &st), 0);
        EXPECT_EQ(st.st_dev, system.st_dev);
        EXPECT_EQ(st.st_ino, system.st_ino) << "the folder the system's walk finds";
        host_folder_release(&folder);
    }
    close(removed);
}

// ---- links that other users may have put there -----------------------------------

constexpr uid_t OTHER = OTHER_USER.uid, THIRD = 65533;
const char* const REFUSED = "a symbolic link that another user may have put there is not followed";

// A folder with an owner and a mode, its group the other user's.
void make_folder(const std::string& path, uid_t owner, mode_t mode) {
    ASSERT_TRUE(std::filesystem::create_directories(path));
    ASSERT_EQ(chown(path.c_str(), owner, OTHER), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// A link to `to` at `at`, owned by `owner` as if that user had made it.
void make_link(const std::string& to, const std::string& at, uid_t owner) {
    std::filesystem::create_symlink(to, at);
    ASSERT_EQ(lchown(at.c_str(), owner, owner), 0);
}

enum LinkOpener { READ_TRUSTED, APPEND_TRUSTED, REPLACE, READ_ANY };

// Opens `path` as the opener says (a replacement writes "new"); true when
// it opened.
bool open_through(LinkOpener how, const std::string& path) {
    HostFile file;
    static const char* const modes[] = {"rb", "ab", "wb", "rb"};
    if (!host_file_open(&file, path.c_str(), modes[how], how == READ_ANY ? HostLinks::ANY : HostLinks::TRUSTED))
        return false;
    if (how == REPLACE) std::fputs("new", file.fp);
    return host_file_close(&file) == 0;
}

// Opens `path` (a link, or a chain of them, to `target`) with every
// opener: a link followed leads each of them to the target (a target not
// there yet: the reads find nothing, the append and the replacement make
// it); a link refused stops all but READ_ANY (the system's rule, for the
// files the program does not replace) with the reason, and nothing is
// read, written or made through it.
void expect_links(const std::string& path, const std::string& target, bool followed) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const std::string target_folder = std::filesystem::path(target).parent_path().string();
    const std::set<std::string> before = names_in(folder);
    const bool existed = e2e::file_exists(target);
    for (LinkOpener how : {READ_TRUSTED, APPEND_TRUSTED, REPLACE, READ_ANY}) {
        SCOPED_TRACE("opener " + std::to_string(how));
        const bool there = e2e::file_exists(target);
        const std::string content = there ? read_file(target) : "";
        const bool opens = open_through(how, path);
        const bool through = followed || how == READ_ANY;
        const bool reads = how == READ_TRUSTED || how == READ_ANY;
        if (!through) {
            EXPECT_FALSE(opens);
            EXPECT_TRUE(host_file_open_refused());
            EXPECT_STREQ(host_file_open_error(), REFUSED);
            EXPECT_FALSE(host_file_open_missing());
        } else if (reads && !there) {
            EXPECT_FALSE(opens);
            EXPECT_TRUE(host_file_open_missing()) << host_file_open_error();
        } else {
            EXPECT_TRUE(opens) << host_file_open_error();
        }
        const bool written = through && how == REPLACE;
        ASSERT_EQ(e2e::file_exists(target), there || (through && !reads));
        if (there || written) {
            EXPECT_EQ(read_file(target), written ? "new" : content);
        }
        if (written) {
            ASSERT_TRUE(e2e::write_file(target, content));
        }
        EXPECT_NE(link_of(path), "") << "the link stays";
        EXPECT_EQ(names_in(folder), before) << "nothing beside";
        for (const std::string& name : names_in(target_folder)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
    if (!existed) std::filesystem::remove(target);
}

// A link at a file the program replaces is followed only where no other
// user could have put it: the folder that holds it may be written by its
// owner alone, or the link is the player's or the folder owner's. The
// tests make links of other users as root (lchown).
TEST(HostFileLinks, AreFollowedOnlyWhereNoOtherUserCouldHavePutThem) {
    SKIP_UNLESS_ROOT("links owned by other users are made with lchown");
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const uid_t ME = geteuid();
    const struct {
        const char* what;
        mode_t mode;
        uid_t folder_owner, link_owner;
        bool followed;
    } cases[] = {
        {"the player's folder, written by the player alone; another's link", 0755, ME, OTHER, true},
        {"another's folder that its owner alone writes; a third user's link", 0755, OTHER, THIRD, true},
        {"a group's folder; another's link", 02775, ME, OTHER, false},
        {"a group's folder; the player's link", 02775, ME, ME, true},
        {"a group's folder; its owner's link", 02775, OTHER, OTHER, true},
        {"a group's folder of another; a third user's link", 02775, OTHER, THIRD, false},
        {"a folder everyone may write, not sticky; another's link", 0757, ME, OTHER, false},
        {"a sticky folder everyone may write; another's link", 01777, ME, OTHER, false},
        {"a sticky folder everyone may write; the player's link", 01777, ME, ME, true},
        {"a sticky folder everyone may write; its owner's link", 01777, OTHER, OTHER, true},
    };
    make_folder(dir.file("targets"), ME, 0755);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string n = std::to_string(i), folder = dir.file("f" + n), target = dir.file("targets/t" + n);
        make_folder(folder, c.folder_owner, c.mode);
        ASSERT_TRUE(e2e::write_file(target, "target"));
        make_link("../targets/t" + n, folder + "/SCORE.DAT", c.link_owner);
        expect_links(folder + "/SCORE.DAT", target, c.followed);
        // A link that leads nowhere yet: nothing is made through a refused one.
        make_link("../targets/made" + n, folder + "/NEW.DAT", c.link_owner);
        expect_links(folder + "/NEW.DAT", dir.file("targets/made" + n), c.followed);
    }
}

// Each link of a chain counts: the player's own link that leads through a
// link another user put in a shared folder, or through a folder link of
// theirs, is not followed.
TEST(HostFileLinks, EachLinkOfAChainCounts) {
    SKIP_UNLESS_ROOT("links owned by other users are made with lchown");
    const uid_t ME = geteuid();
    const struct {
        const char* what;
        uid_t hop_owner;
        bool folder_hop;  // the hop is a link to the targets' folder, else to the target
        bool followed;
    } cases[] = {
        {"through the player's link", ME, false, true},
        {"through another's link", OTHER, false, false},
        {"through another's link to a folder", OTHER, true, false},
        {"through the player's link to a folder", ME, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        make_folder(dir.file("own"), ME, 0755);
        make_folder(dir.file("shared"), ME, 01777);
        make_folder(dir.file("targets"), ME, 0755);
        const std::string target = dir.file("targets/t");
        ASSERT_TRUE(e2e::write_file(target, "target"));
        if (c.folder_hop) {
            make_link("../targets", dir.file("shared/sub"), c.hop_owner);
            make_link("../shared/sub/t", dir.file("own/SCORE.DAT"), ME);
        } else {
            make_link("../targets/t", dir.file("shared/hop"), c.hop_owner);
            make_link(dir.file("shared/hop"), dir.file("own/SCORE.DAT"), ME);
        }
        expect_links(dir.file("own/SCORE.DAT"), target, c.followed);
    }
}

// The way to a held folder takes each link on it as a replacement takes
// the links to its file: one that another user may have put in a folder
// that others may write refuses the hold, wherever it is (the game
// folder's own name, a folder above, a link of a chain), whatever its
// text (absolute, relative, ".."), and every open in that folder then
// fails with the reason, nothing made; the player's own link, the
// folder owner's, and any link in a folder only its owner writes lead on.
TEST(HostFolderLinks, OnTheWayAreFollowedOnlyWhereNoOtherUserCouldHavePutThem) {
    SKIP_UNLESS_ROOT("links owned by other users are made with lchown");
    const uid_t ME = geteuid();
    enum Way { NAME, ABOVE, CHAIN };  // the link is the folder's name, a folder above, or a chain's second
    const struct {
        const char* what;
        mode_t mode;  // of the folder "pub" that holds the link
        uid_t pub_owner, link_owner;
        Way way;
        bool absolute;  // the link's text
        bool followed;
    } cases[] = {
        {"1777: another's link as the folder", 01777, ME, OTHER, NAME, false, false},
        {"1777: another's absolute link as the folder", 01777, ME, OTHER, NAME, true, false},
        {"1777: the player's own link", 01777, ME, ME, NAME, false, true},
        {"1777 of another: the player's own link", 01777, OTHER, ME, NAME, true, true},
        {"1777 of another: its owner's link", 01777, OTHER, OTHER, NAME, false, true},
        {"1777 of another: a third user's link", 01777, OTHER, THIRD, NAME, false, false},
        {"2775: another's link", 02775, ME, OTHER, NAME, false, false},
        {"another's folder that its owner alone writes: their link", 0755, OTHER, OTHER, NAME, false, true},
        {"1777: another's \"..\" link to a folder above", 01777, ME, OTHER, ABOVE, false, false},
        {"1777: the player's \"..\" link to a folder above", 01777, ME, ME, ABOVE, false, true},
        {"the player's link through another's link in 1777", 01777, ME, OTHER, CHAIN, false, false},
        {"the player's link through another's absolute link in 1777", 01777, ME, OTHER, CHAIN, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string d = dir.path();
        ASSERT_EQ(chmod(d.c_str(), 0755), 0);
        make_folder(d + "/game", ME, 0755);
        ASSERT_TRUE(e2e::write_file(d + "/game/VAK.DAT", "held"));
        make_folder(d + "/pub", c.pub_owner, c.mode);
        std::string held_path;
        switch (c.way) {
        case NAME:
            make_link(c.absolute ? d + "/game" : "../game", d + "/pub/vak", c.link_owner);
            held_path = d + "/pub/vak";
            break;
        case ABOVE:
            make_link("..", d + "/pub/up", c.link_owner);
            held_path = d + "/pub/up/game";
            break;
        case CHAIN:
            make_folder(d + "/own", ME, 0755);
            make_link(c.absolute ? d + "/game" : "../game", d + "/pub/hop", c.link_owner);
            make_link("../pub/hop", d + "/own/vak", ME);
            held_path = d + "/own/vak";
            break;
        }
        HostFolder folder;
        const bool held = host_folder_hold(&folder, held_path.c_str());
        HostFile file;
        if (c.followed) {
            ASSERT_TRUE(held) << std::strerror(folder.error);
            ASSERT_TRUE(host_file_open_in(&file, &folder, "VAK.DAT", "rb")) << host_file_open_error();
            char bytes[8] = {};
            EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file.fp), 4u);
            EXPECT_STREQ(bytes, "held");
            host_file_close(&file);
            host_folder_release(&folder);
            continue;
        }
        EXPECT_FALSE(held);
        EXPECT_TRUE(host_file_open_refused());
        EXPECT_STREQ(host_file_open_error(), REFUSED);
        for (const char* mode : {"rb", "wb"}) {
            if (host_file_open_in(&file, &folder, "VAK.DAT", mode)) {
                ADD_FAILURE() << "opened with " << mode;
                file.failed = true;  // nothing replaced
                host_file_close(&file);
            }
            EXPECT_STREQ(host_file_open_error(), REFUSED);
        }
        EXPECT_EQ(names_in(d + "/game"), std::set<std::string>{"VAK.DAT"});
        EXPECT_EQ(read_file(d + "/game/VAK.DAT"), "held");
    }
}

}  // namespace
