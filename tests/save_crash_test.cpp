// Saving under crashes and failing system calls: the target always holds
// either the complete old or the complete new document.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <signal.h>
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
    ElementSpec doc{"doc"};
    for (const std::string &id : ids)
        doc.children.push_back({"item", {}, word, nullptr, {{"id", id.c_str()}}});
    return Build(doc);
}

class SaveFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path().empty());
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

    // Puts the old document back and removes what a crash left behind.
    void Reset()
    {
        RemoveStrays();
        LogCapture log;
        tagtree_save_file(old_tree_, path_.c_str());
        ASSERT_TRUE(log.messages().empty());
        ASSERT_EQ(Contents(), old_);
    }

    void RemoveStrays()
    {
        for (const std::string &name : dir_.entries())
            if (name != "doc.xml")
                g_remove(dir_.file(name).c_str());
    }

    std::string Contents() const { return FileContents(path_); }

    ScratchDir dir_{"tagtree-crash"};
    std::string path_ = dir_.file("doc.xml");
    std::string old_, new_;
    tagtree_node *old_tree_ = nullptr, *new_tree_ = nullptr;
    bool xattr_ = false;
};

// A child saves the new document and is killed right after its n-th
// file-system call, for every n until a save runs to the end.
TEST_F(SaveFaults, CrashAfterEachCall)
{
    std::vector<std::string> crashed_after;
    bool renamed = false;
    for (int call = 1; call <= FS_FAULTS_MAX_CALLS; call++) {
        ASSERT_NO_FATAL_FAILURE(Reset());
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            fs_faults_crash_after(call, report[1]);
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
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ASSERT_GT(got, 0);
        crashed_after.emplace_back(name);
        renamed = renamed || crashed_after.back() == "rename";
        // Before the rename the old document, from it on the new one.
        EXPECT_EQ(Contents(), renamed ? new_ : old_) << "after call " << call << ", " << name;
    }
    // The old file's extended attributes are read; the temporary file is
    // created, given the old file's owner, permissions and attributes (an
    // inherited ACL removed first),
    // written in full, flushed and closed before it replaces the target;
    // the directory is flushed last.
    std::vector<std::string> expected{"listxattr"};
    if (xattr_)
        expected.push_back("listxattr");
    expected.insert(expected.end(), {"open", "fchown", "fchmod", "fremovexattr"});
    if (xattr_)
        expected.insert(expected.end(), {"getxattr", "getxattr", "fsetxattr"});
    expected.insert(expected.end(), (new_.size() + 4095) / 4096, "write");
    expected.insert(expected.end(), {"fsync", "close", "rename", "open", "fsync", "close"});
    ASSERT_GE(new_.size(), 3 * 4096u);
    EXPECT_EQ(crashed_after, expected);
}

// A child saving two documents in turn, over and over, is killed at random
// moments: whatever the moment, the file is one of the two, complete.
TEST_F(SaveFaults, RandomKillsWhileSavingOverAndOver)
{
    ASSERT_NO_FATAL_FAILURE(Reset());
    std::mt19937 random(7);
    for (int round = 0; round < 40; round++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                tagtree_save_file(new_tree_, path_.c_str());
                tagtree_save_file(old_tree_, path_.c_str());
            }
        }
        g_usleep(200 + random() % 5000);
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        std::string now = Contents();
        ASSERT_TRUE(now == old_ || now == new_) << "torn file of " << now.size() << " bytes";
        RemoveStrays();
    }
}

// Each call of the writer fails in turn: the message names the file and
// the system's error, the target is untouched (or, when only the directory
// flush failed, already complete), and no temporary file stays.
TEST_F(SaveFaults, FailureOfEachCall)
{
    const std::string p = path_;
    const struct {
        const char *call;
        int occurrence;
        int error;
        const char *reason;  // null: the save succeeds
        bool replaced;
    } cases[] = {
        {"open", 1, EACCES, "Cannot create a temporary file for '%s': %s", false},
        {"open", 1, EEXIST, nullptr, true},  // name taken: another is tried
        {"listxattr", 1, EIO, "Cannot read the extended attributes of '%s': %s", false},
        {"fchown", 1, EPERM, nullptr, true},  // may not give it away: saved, own owner
        {"fchown", 1, EIO, "Cannot give the new contents of '%s' its owner: %s", false},
        {"fchmod", 1, EPERM, "Cannot give the new contents of '%s' its permissions: %s", false},
        {"fremovexattr", 1, EIO, "Cannot give the new contents of '%s' its extended attributes: %s",
         false},
        {"fremovexattr", 1, ENODATA, nullptr, true},  // nothing inherited
        {"fsetxattr", 1, ENOSPC, "Cannot give the new contents of '%s' its extended attributes: %s",
         false},
        {"getxattr", 2, EIO, "Cannot give the new contents of '%s' its extended attributes: %s",
         false},
        {"write", 1, ENOSPC, "Cannot write the new contents of '%s': %s", false},
        {"write", 3, EIO, "Cannot write the new contents of '%s': %s", false},
        {"write", 2, EINTR, nullptr, true},  // interrupted: resumed
        {"fsync", 1, EIO, "Cannot flush the new contents of '%s' to storage: %s", false},
        {"fsync", 1, EINTR, nullptr, true},
        {"close", 1, EIO, "Cannot write the new contents of '%s': %s", false},
        {"rename", 1, EXDEV, "Cannot replace '%s' with its new contents: %s", false},
        {"open", 2, EACCES, "Replaced '%s', but cannot flush its directory to storage: %s", true},
        {"fsync", 2, EIO, "Replaced '%s', but cannot flush its directory to storage: %s", true},
        {"fsetxattr", 1, ENOTSUP, nullptr, true},  // skipped where unsupported (and so lost)
    };
    for (const auto &c : cases) {
        std::string label =
            std::string(c.call) + " #" + std::to_string(c.occurrence) + ": " + g_strerror(c.error);
        if (!xattr_ && (strcmp(c.call, "getxattr") == 0 || strcmp(c.call, "fsetxattr") == 0))
            continue;  // no attribute to copy on this file system
        ASSERT_NO_FATAL_FAILURE(Reset());
        LogCapture log;
        fs_faults_fail(c.call, c.occurrence, c.error);
        fs_faults_limit_writes(4096);
        tagtree_save_file(new_tree_, p.c_str());
        int calls = fs_faults_disarm();
        std::vector<std::string> expected;
        if (c.reason) {
            char *reason = g_strdup_printf(c.reason, p.c_str(), g_strerror(c.error));
            expected.push_back("Failed to save file " + p + ": " + reason);
            g_free(reason);
        }
        EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING), expected) << label;
        EXPECT_EQ(log.messages().size(), expected.size()) << label;
        EXPECT_EQ(Contents(), c.replaced ? new_ : old_) << label;
        EXPECT_EQ(dir_.entries(), std::set<std::string>{"doc.xml"}) << label;
        int occurrences = 0;
        for (int i = 1; i <= calls; i++)
            occurrences += fs_faults_call_name(i) == std::string(c.call);
        EXPECT_GE(occurrences, c.occurrence) << label;  // the fault was met
    }
}

}  // namespace
