// SPDX-License-Identifier: MIT
// Saving under crashes and failing system calls: the target always holds
// either the complete old or the complete new document, nothing but a
// recognisable temporary file is ever left beside it, and the temporary
// file never lets anyone read more than the target does.
#include <fcntl.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/fs_faults.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/tree_build.h"
#include "tagtree.h"

namespace {

// A root with items children, each holding word as its text.
tagtree_node *Document(int items, const char *word)
{
    std::vector<std::string> ids;
    for (int i = 0; i < items; i++)
        ids.push_back(std::to_string(i));
    ElementShape doc{"doc"};
    for (const std::string &id : ids)
        doc.children.push_back({"item", {}, word, nullptr, {{"id", id.c_str()}}});
    return Build(doc);
}

// ".doc.xml.XXXXXXXX.tmp": the name a save may leave after a crash.
bool IsTempName(const std::string &name)
{
    const std::string head = ".doc.xml.", tail = ".tmp";
    if (name.size() != head.size() + 8 + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    for (size_t i = head.size(); i < head.size() + 8; i++)
        if (!g_ascii_isdigit(name[i]) && !g_ascii_islower(name[i]))
            return false;
    return true;
}

// The two ways the writer makes its temporary file.
enum class Form { unnamed, named };

std::string FormName(const ::testing::TestParamInfo<Form> &info)
{
    return info.param == Form::unnamed ? "Unnamed" : "Named";
}

class SaveFaults : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
        if (GetParam() == Form::unnamed) {
            int fd = open(dir_.path().c_str(), O_WRONLY | O_TMPFILE, 0600);
            if (fd < 0)
                GTEST_SKIP() << "no O_TMPFILE on this file system: " << g_strerror(errno);
            ::close(fd);
        }
        old_tree_ = Document(40, "old");
        new_tree_ = Document(400, "the new text");  // several writes of 4 KiB
        old_ = Xml(old_tree_);
        new_ = Xml(new_tree_);
        // One extended attribute, carried from file to file by each save,
        // so copying it is among the steps (where the file system has them).
        ASSERT_NO_FATAL_FAILURE(Reset());
        xattr_ = setxattr(path_.c_str(), "user.tagtree", "1", 1, 0) == 0;
    }
    void TearDown() override
    {
        tagtree_free_tree(old_tree_);
        tagtree_free_tree(new_tree_);
    }

    // Arms the shim to fail what it must for the form, on top of arming.
    void ChooseForm() const
    {
        if (GetParam() == Form::named)
            fs_faults_fail("open_tmpfile", 1, EOPNOTSUPP);
    }

    // Puts the old document back and removes what a crash left behind.
    void Reset()
    {
        RemoveStrays();
        LogCapture log;
        tagtree_save_file(old_tree_, path_.c_str());
        ASSERT_TRUE(log.messages().empty());
        ASSERT_EQ(Contents(), old_);
    }

    std::vector<std::string> Strays() const
    {
        std::vector<std::string> strays;
        for (const std::string &name : dir_.entries())
            if (name != "doc.xml")
                strays.push_back(name);
        return strays;
    }

    void RemoveStrays()
    {
        for (const std::string &name : Strays())
            g_remove(dir_.file(name).c_str());
    }

    std::string Contents() const { return FileContents(path_); }

    ScratchDir dir_{"tagtree-crash"};
    std::string path_ = dir_.file("doc.xml");
    std::string old_, new_;
    tagtree_node *old_tree_ = nullptr, *new_tree_ = nullptr;
    bool xattr_ = false;
};

INSTANTIATE_TEST_SUITE_P(Forms, SaveFaults, ::testing::Values(Form::unnamed, Form::named),
                         FormName);

// A child saves the new document and is killed right after its n-th
// file-system call, for every n until a save runs to the end.
TEST_P(SaveFaults, CrashAfterEachCall)
{
    const bool unnamed = GetParam() == Form::unnamed;
    std::vector<std::string> crashed_after;
    bool named = false, renamed = false;
    for (int call = 1; call <= FS_FAULTS_MAX_CALLS; call++) {
        ASSERT_NO_FATAL_FAILURE(Reset());
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            fs_faults_crash_after(call, report[1]);
            ChooseForm();
            fs_faults_limit_writes(4096);
            tagtree_save_file(new_tree_, path_.c_str());
            _exit(fs_faults_disarm() < call ? 0 : 2);
        }
        ::close(report[1]);
        char name[32] = {};
        ssize_t got = read(report[0], name, sizeof name - 1);
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0) << "no crash after call " << call;
            EXPECT_EQ(Contents(), new_);
            EXPECT_TRUE(Strays().empty());
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ASSERT_GT(got, 0);
        const std::string step = name;
        crashed_after.push_back(step);
        renamed = renamed || step == "renameat";
        named = (named || step == (unnamed ? "linkat" : "openat")) && !renamed;
        // Before the rename the old document, from it on the new one.
        EXPECT_TRUE(Contents() == (renamed ? new_ : old_)) << "after call " << call << ", " << step;
        // A name is left only between naming and renaming; an unnamed
        // file gets its name complete and flushed.
        std::vector<std::string> strays = Strays();
        EXPECT_EQ(strays.size(), named ? 1u : 0u) << "after call " << call << ", " << step;
        for (const std::string &stray : strays) {
            EXPECT_TRUE(IsTempName(stray)) << stray;
            if (unnamed) {
                EXPECT_TRUE(FileContents(dir_.file(stray)) == new_) << "after " << step;
            }
        }
    }
    // The directory is opened and the old file's extended attributes
    // read; the temporary file is created (unnamed where it can be), an
    // inherited ACL removed, given the old file's owner, permissions and
    // attributes, written in full and flushed; it is named, closed and
    // renamed over the target; the directory is flushed last.
    std::vector<std::string> expected{"open", "listxattr"};
    if (xattr_)
        expected.push_back("listxattr");
    expected.push_back("open_tmpfile");
    if (!unnamed)
        expected.push_back("openat");
    expected.insert(expected.end(), {"fremovexattr", "fchown", "fchmod"});
    if (xattr_)
        expected.insert(expected.end(), {"getxattr", "getxattr", "fsetxattr"});
    expected.insert(expected.end(), (new_.size() + 4095) / 4096, "write");
    expected.push_back("fsync");
    if (unnamed)
        expected.push_back("linkat");
    expected.insert(expected.end(), {"close", "renameat", "fsync", "close"});
    ASSERT_GE(new_.size(), 3 * 4096u);
    EXPECT_EQ(crashed_after, expected);
}

// A child saving two documents in turn, over and over, is killed at random
// moments: whatever the moment, the file is one of the two, complete, and
// anything left beside it has a temporary file's name.
TEST_P(SaveFaults, RandomKillsWhileSavingOverAndOver)
{
    ASSERT_NO_FATAL_FAILURE(Reset());
    std::mt19937 random(7);
    for (int round = 0; round < 40; round++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                fs_faults_record();
                ChooseForm();
                tagtree_save_file(new_tree_, path_.c_str());
                fs_faults_record();
                ChooseForm();
                tagtree_save_file(old_tree_, path_.c_str());
            }
        }
        g_usleep(200 + random() % 5000);
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        std::string now = Contents();
        ASSERT_TRUE(now == old_ || now == new_) << "torn file of " << now.size() << " bytes";
        for (const std::string &stray : Strays())
            EXPECT_TRUE(IsTempName(stray)) << stray;
        RemoveStrays();
    }
}

// Each call of the writer fails in turn: the message names the file and
// the system's error, the target is untouched (or, when only the directory
// flush failed, already complete), and no temporary file stays.
TEST_P(SaveFaults, FailureOfEachCall)
{
    const bool unnamed = GetParam() == Form::unnamed;
    const std::string p = path_;
    const struct {
        const char *call;
        int occurrence;
        int error;
        // {path}, {dir} and {error} stand for the file, its directory and
        // the error's text; null: the save succeeds.
        const char *reason;
        bool replaced;
        int reported = 0;    // the error in the message, when not the injected one
        bool saved = false;  // a warning of a save that succeeded, not a failure
    } cases[] = {
        {"open", 1, ENOENT, "Cannot open the directory of '{path}': {error}", false},
        // A directory that may be searched but not read: saved, not flushed,
        // and said so in a warning.
        {"open", 1, EACCES,
         "Replaced '{path}', but its directory '{dir}' may not be read, so the change of name is "
         "not flushed to storage: {error}",
         true, 0, true},
        {"open_tmpfile", 1, EACCES,
         "Cannot replace '{path}': the directory '{dir}' is not writable: {error}", false},
        {"open_tmpfile", 1, EROFS,
         "Cannot replace '{path}': the directory '{dir}' is not writable: {error}", false},
        {"open_tmpfile", 1, ENOSPC, "Cannot create a temporary file for '{path}': {error}", false},
        {"openat", 1, EACCES,
         "Cannot replace '{path}': the directory '{dir}' is not writable: {error}", false},
        {"openat", 1, EEXIST, nullptr, true},  // name taken: another is tried
        {"listxattr", 1, EIO, "Cannot read the extended attributes of '{path}': {error}", false},
        {"fchown", 1, EPERM, nullptr, true},  // may not give it away: saved, own owner
        {"fchown", 1, EIO, "Cannot give the new contents of '{path}' its owner: {error}", false},
        {"fchmod", 1, EPERM, "Cannot give the new contents of '{path}' its permissions: {error}",
         false},
        {"fremovexattr", 1, EIO,
         "Cannot give the new contents of '{path}' its extended attributes: {error}", false},
        {"fremovexattr", 1, ENODATA, nullptr, true},  // nothing inherited
        {"fsetxattr", 1, ENOSPC,
         "Cannot give the new contents of '{path}' its extended attributes: {error}", false},
        {"getxattr", 2, EIO,
         "Cannot give the new contents of '{path}' its extended attributes: {error}", false},
        {"write", 1, ENOSPC, "Cannot write the new contents of '{path}': {error}", false},
        {"write", 3, EIO, "Cannot write the new contents of '{path}': {error}", false},
        {"write", 2, EFBIG, "Cannot write the new contents of '{path}': {error}", false},
        {"write", 2, EINTR, nullptr, true},  // interrupted: resumed
        {"fsync", 1, EIO, "Cannot flush the new contents of '{path}' to storage: {error}", false},
        {"fsync", 1, EINTR, nullptr, true},
        {"linkat", 1, EIO, "Cannot create a temporary file for '{path}': {error}", false},
        {"linkat", 1, EEXIST, nullptr, true},  // name taken: another is tried
        {"close", 1, EIO, "Cannot write the new contents of '{path}': {error}", false},
        {"renameat", 1, EXDEV, "Cannot replace '{path}' with its new contents: {error}", false},
        {"fsync", 2, EIO, "Replaced '{path}', but cannot flush its directory to storage: {error}",
         true},
        {"fsetxattr", 1, ENOTSUP, nullptr, true},  // skipped where unsupported (and so lost)
    };
    for (const auto &c : cases) {
        std::string label =
            std::string(c.call) + " #" + std::to_string(c.occurrence) + ": " + g_strerror(c.error);
        if (!xattr_ && (strcmp(c.call, "getxattr") == 0 || strcmp(c.call, "fsetxattr") == 0))
            continue;  // no attribute to copy on this file system
        if (strcmp(c.call, unnamed ? "openat" : "linkat") == 0 ||
            (!unnamed && strcmp(c.call, "open_tmpfile") == 0))
            continue;  // not a step of this form
        ASSERT_NO_FATAL_FAILURE(Reset());
        LogCapture log;
        fs_faults_fail(c.call, c.occurrence, c.error);
        ChooseForm();
        fs_faults_limit_writes(4096);
        tagtree_save_file(new_tree_, p.c_str());
        int calls = fs_faults_disarm();
        std::vector<std::string> expected;
        if (c.reason) {
            std::string reason = c.reason;
            const std::pair<std::string, std::string> fills[] = {
                {"{path}", p},
                {"{dir}", dir_.path()},
                {"{error}", g_strerror(c.reported ? c.reported : c.error)}};
            for (const auto &[key, value] : fills)
                if (size_t at = reason.find(key); at != std::string::npos)
                    reason.replace(at, key.size(), value);
            expected.push_back((c.saved ? "Saved file " + p + " with a warning: "
                                        : "Failed to save file " + p + ": ") +
                               reason);
        }
        EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING), expected) << label;
        EXPECT_EQ(log.messages().size(), expected.size()) << label;
        EXPECT_TRUE(Contents() == (c.replaced ? new_ : old_)) << label;
        EXPECT_EQ(dir_.entries(), std::set<std::string>{"doc.xml"}) << label;
        int occurrences = 0;
        for (int i = 1; i <= calls; i++)
            occurrences += fs_faults_call_name(i) == std::string(c.call);
        EXPECT_GE(occurrences, c.occurrence) << label;  // the fault was met
    }
}

// What a temporary file may show at each step, against the target it
// replaces: nobody the target does not admit may read it, and it holds no
// byte before it has the target's owner, group and mode.
struct TempWatch {
    std::string dir;
    struct stat target;
    bool target_has_acl;
    std::vector<std::string> faults;
    int steps = 0;

    void Look(const char *call, int fd, const std::string &name)
    {
        struct stat st {};
        if (fd >= 0 ? fstat(fd, &st) != 0 : lstat(name.c_str(), &st) != 0)
            return;
        steps++;
        const mode_t mode = st.st_mode & 07777, want = target.st_mode & 07777;
        char *text = g_strdup_printf("after %s: mode %04o, owner %u:%u", call, (unsigned)mode,
                                     (unsigned)st.st_uid, (unsigned)st.st_gid);
        const std::string where = text;
        g_free(text);
        if ((mode & ~want & 0777) != 0)
            faults.push_back(where + ": grants what the target does not");
        if ((mode & 070) != 0 && st.st_gid != target.st_gid)
            faults.push_back(where + ": readable by another group");
        if (st.st_uid != target.st_uid && st.st_uid != geteuid())
            faults.push_back(where + ": owned by a stranger");
        char acl[256];
        bool has_acl =
            (fd >= 0 ? fgetxattr(fd, "system.posix_acl_access", acl, sizeof acl)
                     : getxattr(name.c_str(), "system.posix_acl_access", acl, sizeof acl)) >= 0;
        if (has_acl && !target_has_acl && (mode & 070) != 0)
            faults.push_back(where + ": an inherited ACL in force");
        if (st.st_size > 0 &&
            (mode != want || st.st_uid != target.st_uid || st.st_gid != target.st_gid))
            faults.push_back(where + ": written before it has the target's identity");
    }

    static void Observe(const char *call, void *data)
    {
        auto *watch = static_cast<TempWatch *>(data);
        watch->Look(call, fs_faults_created_fd(), "");
        if (GDir *d = g_dir_open(watch->dir.c_str(), 0, nullptr)) {
            while (const char *name = g_dir_read_name(d))
                if (IsTempName(name))
                    watch->Look(call, -1, watch->dir + "/" + name);
            g_dir_close(d);
        }
    }
};

// The temporary file is checked after every call of the save: a 0640 file
// of another owner (when run as root; the saver's own otherwise), and a
// 0600 one in a directory whose default ACL would grant another user
// access.
TEST_P(SaveFaults, TemporaryFileNeverAdmitsMoreThanTheTarget)
{
    const bool as_root = geteuid() == 0;
    const bool with_acl =
        system(("setfacl -d -m u:65534:rw '" + dir_.path() + "' 2>/dev/null").c_str()) == 0;
    const struct {
        mode_t mode;
        uid_t owner;
    } targets[] = {{0640, as_root ? 65534u : geteuid()}, {0600, geteuid()}};
    for (const auto &t : targets) {
        ASSERT_NO_FATAL_FAILURE(Reset());
        ASSERT_EQ(chmod(path_.c_str(), t.mode), 0);
        if (as_root) {
            ASSERT_EQ(chown(path_.c_str(), t.owner, t.owner), 0);
        }
        TempWatch watch{dir_.path(), {}, false, {}};
        ASSERT_EQ(stat(path_.c_str(), &watch.target), 0);
        fs_faults_record();
        ChooseForm();
        fs_faults_observe(TempWatch::Observe, &watch);
        LogCapture log;
        tagtree_save_file(new_tree_, path_.c_str());
        fs_faults_disarm();
        EXPECT_TRUE(log.messages().empty());
        EXPECT_EQ(Contents(), new_);
        for (const std::string &fault : watch.faults)
            ADD_FAILURE() << "target mode " << std::oct << t.mode << ": " << fault;
        EXPECT_GT(watch.steps, 5);
        struct stat now {};
        ASSERT_EQ(stat(path_.c_str(), &now), 0);
        EXPECT_EQ(now.st_mode & 07777, t.mode);
        EXPECT_EQ(now.st_uid, watch.target.st_uid);
    }
    if (!as_root || !with_acl)
        GTEST_SKIP() << "checked in part: another owner needs root, the ACL case setfacl";
}

// A process that may not give the file away keeps it in the target's
// group where it may; where it may not, the new group gets no more than
// others had, and others (the old group among them now) no more than the
// old group had.
TEST_P(SaveFaults, AnotherGroupGetsNoMoreThanOthers)
{
    const struct {
        mode_t before;
        int group_error;  // the second fchown (group only), or 0 when it works
        mode_t after;
    } cases[] = {{0640, 0, 0640},     {0640, EPERM, 0600}, {0664, EPERM, 0644},
                 {0606, EPERM, 0600}, {0604, EPERM, 0600}, {0646, EPERM, 0644}};
    for (const auto &c : cases) {
        ASSERT_NO_FATAL_FAILURE(Reset());
        ASSERT_EQ(chmod(path_.c_str(), c.before), 0);
        LogCapture log;
        fs_faults_fail("fchown", 1, EPERM);
        if (c.group_error)
            fs_faults_fail("fchown", 2, c.group_error);
        ChooseForm();
        tagtree_save_file(new_tree_, path_.c_str());
        fs_faults_disarm();
        EXPECT_TRUE(log.messages().empty());
        EXPECT_EQ(Contents(), new_);
        struct stat st {};
        ASSERT_EQ(stat(path_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after) << "from " << std::oct << c.before;
    }
}

// The access ACL of path as getfacl gives it, one entry a line, numeric
// ids, entries as stored (not limited by the mask); "" without one.
std::string AccessAcl(const std::string &path)
{
    char acl[4];
    if (getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl) < 0 && errno == ENODATA)
        return "";
    gchar *out = nullptr;
    gint status = -1;
    const std::string command = "getfacl -cnE --absolute-names '" + path + "'";
    if (!g_spawn_command_line_sync(command.c_str(), &out, nullptr, &status, nullptr) ||
        status != 0) {
        g_free(out);
        return "(getfacl failed)";
    }
    std::string text = out;
    g_free(out);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// When the saver may not keep the file's group (both fchown calls refused),
// the new group gets what the old file gave it, here as others, and the old
// group keeps its share as a named entry: the ACL grants nobody more than
// before. Kept, the group keeps the ACL as it is. An ACL that the file
// system refuses as fitted is left out, the cut permission bits alone
// applying, and the save says so. A file of a group other than the
// saver's can be made only as root.
TEST_P(SaveFaults, AclIsFittedToTheNewGroup)
{
    ASSERT_NO_FATAL_FAILURE(Reset());
    if (system(("setfacl -m u:1234:rw- '" + path_ + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no setfacl, or no ACLs on this file system";
    const bool as_root = geteuid() == 0;
    const std::string old_group = std::to_string(as_root ? 4242u : getegid());
    bool skipped = false;
    const std::string new_group = std::to_string(getegid());
    auto fill = [&](std::string text) {
        for (const auto &[key, value] :
             {std::pair<std::string, std::string>{"OLD", old_group}, {"NEW", new_group}})
            for (size_t at; (at = text.find(key)) != std::string::npos;)
                text.replace(at, key.size(), value);
        return text;
    };
    const struct {
        const char *label;
        mode_t mode;      // before the ACL is set
        const char *acl;  // setfacl's entries
        bool group_lost;
        int set_error;  // the ACL's fsetxattr fails so
        const char *after;
        mode_t after_mode;
    } cases[] = {
        // A 0640 file of another group, that one more user may write.
        {"kept", 0640, "u:1234:rw-", false, 0,
         "user::rw-\nuser:1234:rw-\ngroup::r--\nmask::rw-\nother::---", 0660},
        {"group lost", 0640, "u:1234:rw-", true, 0,
         "user::rw-\nuser:1234:rw-\ngroup::---\ngroup:OLD:r--\nmask::rw-\nother::---", 0660},
        {"group lost, others may read", 0664, "u:1234:rw-", true, 0,
         "user::rw-\nuser:1234:rw-\ngroup::r--\ngroup:OLD:rw-\nmask::rw-\nother::r--", 0664},
        // Others read, the group may not: it stays so.
        {"group lost, the group shut out", 0604, "u:1234:r--", true, 0,
         "user::rw-\nuser:1234:r--\ngroup::r--\ngroup:OLD:---\nmask::r--\nother::r--", 0644},
        {"group lost, fitted ACL refused", 0640, "u:1234:rw-", true, EINVAL, "", 0600},
    };
    for (const auto &c : cases) {
        if (c.group_lost && !as_root) {
            skipped = true;
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(Reset());
        ASSERT_EQ(system(("setfacl -b '" + path_ + "'").c_str()), 0);  // the last case's
        ASSERT_EQ(chmod(path_.c_str(), c.mode), 0);
        if (as_root) {
            ASSERT_EQ(chown(path_.c_str(), (uid_t)-1, 4242), 0);
        }
        ASSERT_EQ(system(("setfacl -m '" + std::string(c.acl) + "' '" + path_ + "'").c_str()), 0);
        LogCapture log;
        if (c.group_lost) {
            fs_faults_fail("fchown", 1, EPERM);
            fs_faults_fail("fchown", 2, EPERM);
        }
        if (c.set_error)  // the ACL is the last attribute given
            fs_faults_fail("fsetxattr", xattr_ ? 2 : 1, c.set_error);
        ChooseForm();
        tagtree_save_file(new_tree_, path_.c_str());
        fs_faults_disarm();
        std::vector<std::string> warnings;
        if (c.set_error)
            warnings.push_back("Saved file " + path_ + " with a warning: Replaced '" + path_ +
                               "' without its ACL, which could not be fitted to its new group " +
                               new_group + " (" + g_strerror(c.set_error) +
                               "): its permission bits alone apply");
        EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING), warnings) << c.label;
        EXPECT_EQ(Contents(), new_) << c.label;
        EXPECT_EQ(AccessAcl(path_), fill(c.after)) << c.label;
        struct stat st {};
        ASSERT_EQ(stat(path_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after_mode) << c.label;
        EXPECT_EQ(std::to_string(st.st_gid), c.group_lost ? new_group : old_group) << c.label;
        EXPECT_EQ(dir_.entries(), std::set<std::string>{"doc.xml"}) << c.label;
    }
    EXPECT_EQ(system(("setfacl -b '" + path_ + "'").c_str()), 0);
    if (skipped)
        GTEST_SKIP() << "checked in part: a file of a group other than the saver's needs root";
}

}  // namespace
