// SPDX-License-Identifier: MIT
// Saving: the file holds exactly the serializer's output, replaces what
// was there, keeps permissions, and refused or failed saves leave the old
// file and no temporary file behind.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/tree_build.h"
#include "support/tree_check.h"

namespace {

// Saves small trees to doc.xml in a scratch directory and judges each save by three things: the
// bytes now in the file, the messages caught by a LogCapture, and the names left in the directory.
// The capture is set up before the save it watches, because these tests learn of a refusal or
// failure only through the log. Expected bytes mostly come from Xml(), the serializer run on the
// same tree. Trees belong to the test, which frees them after the last save.
class Save : public ::testing::Test {
protected:
    // An empty path means there is no directory to work in; GoogleTest does not run the test body
    // after a fatal failure here.
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

    // Passes the length explicitly, so the bytes need not end at the first NUL. The return type
    // must be void, because ASSERT_TRUE returns from the function on failure.
    static void Write(const std::string &path, const std::string &bytes)
    {
        ASSERT_TRUE(g_file_set_contents(path.c_str(), bytes.c_str(),
                                        static_cast<gssize>(bytes.size()), nullptr));
    }

    // Returns the permission bits with setuid, setgid and sticky, without the file type. A failed
    // stat gives 0, which matches none of the modes expected here.
    static mode_t Mode(const std::string &path)
    {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    // Must stay declared before path_, whose initializer calls dir_.file(): members are
    // initialized in declaration order.
    ScratchDir dir_{"tagtree-save"};
    std::string path_ = dir_.file("doc.xml");
};

// doc(item "one & two", item(sub)), with a line feed in an attribute.
tagtree_node *Document()
{
    return Build({"doc",
                  {{"item", {}, "one & two", nullptr, {{"id", "1"}}},
                   {"item", {{"sub"}}, nullptr, nullptr, {{"id", "2"}}}},
                  nullptr,
                  nullptr,
                  {{"a", "x\ny"}}});
}

TEST_F(Save, FileHoldsExactlyTheWrittenText)
{
    LogCapture log;
    tagtree_node *with_children = Document();
    ASSERT_NE(with_children, nullptr);
    tagtree_node *alone = tagtree_create_node();
    tagtree_set_name(alone, "single");
    tagtree_set_text(alone, "text");

    // The umask belongs to the whole process, so the old one is put back right after the save. 027
    // takes write from the group and everything from others: 0666 becomes 0640.
    mode_t old_umask = umask(027);
    tagtree_save_file(with_children, path_.c_str());
    umask(old_umask);
    EXPECT_EQ(FileContents(path_), Xml(with_children));
    // The layout is spelled out as well, since comparing with Xml() alone would accept any change
    // in the serializer. Children are indented by two spaces a level, text stays on its element's
    // line, & becomes &amp;, and the empty sub gets both tags.
    EXPECT_EQ(FileContents(path_), "<doc a=\"x\ny\">\n  <item id=\"1\">one &amp; two</item>\n"
                                   "  <item id=\"2\">\n    <sub></sub>\n  </item>\n</doc>\n");
    EXPECT_EQ(Mode(path_), 0640u);  // 0666 masked by the umask

    // A longer file is replaced whole, and its permissions stay.
    ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
    tagtree_save_file(alone, path_.c_str());
    // A root without children is written without a final line feed. Any tail of the longer first
    // document would show up here.
    EXPECT_EQ(FileContents(path_), "<single>text</single>");
    EXPECT_EQ(Mode(path_), 0600u);

    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(dir_.entries(), std::set<std::string>{"doc.xml"});
    tagtree_free_tree(with_children);
    tagtree_free_tree(alone);
}

// Saves of separate trees to one file from several threads never share a
// temporary file: the file ends up holding one whole document.
TEST_F(Save, ConcurrentSavesLeaveOneWholeDocument)
{
    struct Job {
        tagtree_node *tree;
        std::string path;
    };
    std::vector<Job> jobs;
    std::set<std::string> documents;
    for (const char *name : {"first", "second", "third", "fourth"}) {
        tagtree_node *tree = Document();
        tagtree_set_name(tree, name);
        jobs.push_back({tree, path_});
        // The differing root names make the four texts distinct, so the set holds exactly the
        // results that count as whole.
        documents.insert(Xml(tree));
    }
    LogCapture log;
    std::vector<GThread *> threads;
    // Threads start only once jobs is complete: each keeps the address of its element, and a later
    // push_back could move the elements.
    for (Job &job : jobs)
        threads.push_back(g_thread_new(
            "save",
            [](gpointer data) -> gpointer {
                auto *j = static_cast<Job *>(data);
                // Four threads with 25 saves each make 100 replacements of one file, giving the
                // saves many chances to overlap.
                for (int i = 0; i < 25; i++)
                    tagtree_save_file(j->tree, j->path.c_str());
                return nullptr;
            },
            &job));
    // Every thread is joined before the file is read and the trees are freed, as the threads use
    // both.
    for (GThread *thread : threads)
        g_thread_join(thread);
    EXPECT_TRUE(log.messages().empty());
    // Which save comes last is left to chance, so any of the four texts will do; a mixture would
    // match none.
    EXPECT_EQ(documents.count(FileContents(path_)), 1u);
    EXPECT_EQ(dir_.entries(), std::set<std::string>{"doc.xml"});
    for (Job &job : jobs)
        tagtree_free_tree(job.tree);
}

// The saved file is still the file the links name and has its owner,
// group, mode and extended attributes; owner and group only when run as
// root, the only case in which they can differ from the saver's.
TEST_F(Save, KeepsTheFilesIdentity)
{
    Write(path_, "old");
    ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
    // sizeof counts the terminating NUL, so it is stored with the value and the bytes read back
    // form a complete C string.
    const char label[] = "system_u:object_r:etc_t";
    bool with_xattr = setxattr(path_.c_str(), "user.tagtree_label", label, sizeof label, 0) == 0;
    bool as_root = geteuid() == 0;
    if (as_root) {
        ASSERT_EQ(chown(path_.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(g_mkdir(dir_.file("links").c_str(), 0755), 0);
    // A relative link counts from its own directory: links/../doc.xml is the target. Resolved from
    // the directory of the link "absolute", it would lead outside the scratch directory.
    ASSERT_EQ(symlink("../doc.xml", dir_.file("links/relative").c_str()), 0);
    ASSERT_EQ(symlink(dir_.file("links/relative").c_str(), dir_.file("absolute").c_str()), 0);
    ASSERT_EQ(symlink("loop", dir_.file("loop").c_str()), 0);

    tagtree_node *root = Document();
    LogCapture log;
    tagtree_save_file(root, dir_.file("absolute").c_str());
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(FileContents(path_), Xml(root));
    struct stat st {};
    // lstat looks at the link itself: a save that renamed over the name it was given would have
    // left a regular file here.
    ASSERT_EQ(lstat(dir_.file("absolute").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (as_root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    if (with_xattr) {
        char got[64] = {};
        EXPECT_EQ(getxattr(path_.c_str(), "user.tagtree_label", got, sizeof got),
                  (ssize_t)sizeof label);
        EXPECT_STREQ(got, label);
    }

    const std::string loop = dir_.file("loop");
    // The first save logged nothing, so the same capture must now hold this one message.
    tagtree_save_file(root, loop.c_str());
    EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING),
              std::vector<std::string>{"Failed to save file " + loop +
                                       ": Cannot follow the symbolic link '" + loop +
                                       "': " + g_strerror(ELOOP)});
    EXPECT_EQ(dir_.entries(), (std::set<std::string>{"doc.xml", "links", "absolute", "loop"}));
    tagtree_free_tree(root);
    // Skipping comes last, so whatever can be checked on this system has been checked by then.
    if (!with_xattr || !as_root)
        GTEST_SKIP() << "extended attributes unsupported here or not root: checked only in part";
}

// Illegal arguments are refused with one fixed warning that names no file, and the existing
// contents stay. Only a node without a parent can be saved.
TEST_F(Save, RefusedParametersWriteNothing)
{
    const std::string old = "old contents";
    Write(path_, old);
    tagtree_node *root = Document();
    ASSERT_NE(root, nullptr);
    tagtree_node *inner = static_cast<tagtree_node *>(root->children->data);

    const struct {
        const char *label;
        tagtree_node *node;
        const char *path;
    } cases[] = {
        {"null node", nullptr, path_.c_str()},
        {"null path", root, nullptr},
        {"node with a parent", inner, path_.c_str()},
    };
    for (const auto &c : cases) {
        LogCapture log;
        tagtree_save_file(c.node, c.path);
        EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING),
                  std::vector<std::string>{"tag_tree_save_file: Illegal parameter"})
            << c.label;
        EXPECT_EQ(log.messages().size(), 1u) << c.label;
        EXPECT_EQ(FileContents(path_), old) << c.label;
    }
    EXPECT_EQ(dir_.entries(), std::set<std::string>{"doc.xml"});

    // Unlinked, the same node is a root and saves.
    tagtree_unlink_node(inner);
    LogCapture log;
    tagtree_save_file(inner, path_.c_str());
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(FileContents(path_), Xml(inner));
    // Unlinking took inner out of root's tree, so freeing root no longer covers it.
    tagtree_free_tree(inner);
    tagtree_free_tree(root);
}

TEST_F(Save, FailuresNameTheFileAndLeaveNoTrace)
{
    const std::string old = "old contents\n";
    Write(path_, old);
    const std::string missing = dir_.file("missing/doc.xml");
    const std::string subdir = dir_.file("sub");
    ASSERT_EQ(g_mkdir(subdir.c_str(), 0755), 0);
    tagtree_node *root = Document();
    tagtree_node *unnamed = tagtree_create_node();
    tagtree_node *bad_text = tagtree_create_node();
    tagtree_set_name(bad_text, "r");
    tagtree_set_text(bad_text, "caf\xe9");
    ASSERT_EQ(symlink("new/", dir_.file("to_new").c_str()), 0);

    const struct {
        const char *label;
        tagtree_node *node;
        std::string path;
        std::string reason;
    } cases[] = {
        {"missing directory", root, missing,
         "Cannot open the directory of '" + missing + "': " + g_strerror(ENOENT)},
        {"target is a directory", root, subdir,
         "Cannot replace '" + subdir + "': " + g_strerror(EISDIR)},
        // A name ending in "/" names a directory, never a file in it.
        {"directory named with a slash", root, subdir + "/",
         "Cannot replace '" + subdir + "/': " + g_strerror(EISDIR)},
        {"missing directory named with a slash", root, dir_.file("new") + "/",
         "Cannot replace '" + dir_.file("new") + "/': " + g_strerror(EISDIR)},
        {"file named with a slash", root, path_ + "/",
         "Cannot replace '" + path_ + "/': " + g_strerror(EISDIR)},
        {"link to a missing directory named with a slash", root, dir_.file("to_new"),
         "Cannot replace '" + dir_.file("to_new") + "': " + g_strerror(EISDIR)},
        {"unnamed element", unnamed, path_, "an element has no name"},
        {"text not UTF-8", bad_text, path_, "element <r>: the text is not UTF-8"},
    };
    for (const auto &c : cases) {
        LogCapture log;
        tagtree_save_file(c.node, c.path.c_str());
        EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING),
                  std::vector<std::string>{"Failed to save file " + c.path + ": " + c.reason})
            << c.label;
        EXPECT_EQ(log.messages().size(), 1u) << c.label;
        EXPECT_EQ(FileContents(path_), old) << c.label;
        EXPECT_EQ(dir_.entries(), (std::set<std::string>{"doc.xml", "sub", "to_new"})) << c.label;
        EXPECT_TRUE(dir_.entries("sub").empty()) << c.label;
    }
    tagtree_free_tree(root);
    tagtree_free_tree(unnamed);
    tagtree_free_tree(bad_text);
}

// A device, a FIFO or a socket is never replaced by a regular file: the
// save is refused and the node stays what it was. A device node (a copy
// of /dev/null) can be made only as root.
TEST_F(Save, RefusesFilesThatAreNotRegular)
{
    const std::string fifo = dir_.file("fifo"), device = dir_.file("null"),
                      socket_path = dir_.file("socket");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    bool with_device = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array; strictly less leaves room for the NUL copied below.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    // Binding is what creates the socket's node in the directory.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(symlink("fifo", dir_.file("to_fifo").c_str()), 0);

    const struct {
        std::string path;
        const char *kind;
        mode_t type;
        bool present;
    } cases[] = {
        {fifo, "FIFO", S_IFIFO, true},
        {dir_.file("to_fifo"), "FIFO", S_IFIFO, true},  // through a link
        {socket_path, "socket", S_IFSOCK, true},
        {device, "character device", S_IFCHR, with_device},
    };
    tagtree_node *root = Document();
    for (const auto &c : cases) {
        if (!c.present)
            continue;
        LogCapture log;
        tagtree_save_file(root, c.path.c_str());
        // The message carries the path as given, so for to_fifo it names the link and not the FIFO
        // behind it.
        EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING),
                  std::vector<std::string>{"Failed to save file " + c.path + ": Cannot replace '" +
                                           c.path + "': it is a " + c.kind +
                                           ", not a regular file"})
            << c.path;
        struct stat st {};
        // stat follows to_fifo to the FIFO itself. Only the type is compared, as opening a FIFO to
        // read it would block without a writer.
        ASSERT_EQ(stat(c.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.path;
    }
    std::set<std::string> expected{"fifo", "to_fifo", "socket"};
    if (with_device)
        expected.insert("null");
    EXPECT_EQ(dir_.entries(), expected);
    close(listener);
    tagtree_free_tree(root);
    if (!with_device)
        GTEST_SKIP() << "a device node can be made only as root: checked without one";
}

// Links are followed as the kernel's protected_symlinks rule allows, on or
// off: in a sticky directory that anyone may write, only the saver's own
// link or one of the directory's owner; and another user's link to a file
// that does not exist is not followed to make one. Links of another user
// can be made only as root.
TEST_F(Save, FollowsLinksAsTheKernelWould)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a link of another user can be made only as root";
    const uid_t other = 65534;
    const std::string target = dir_.file("target.xml"), made = dir_.file("made.xml");
    const struct {
        const char *label;
        const char *dir;
        mode_t dir_mode;
        uid_t dir_owner;
        uid_t link_owner;
        bool dangling;
        const char *refusal;  // what follows the link's name; null: followed
    } cases[] = {
        {"another's link in a shared sticky directory", "shared", 01777, 0, other, false,
         ", which belongs to neither this user nor the owner of the shared sticky directory "
         "that holds it"},
        {"the saver's own link there", "shared", 01777, 0, 0, false, nullptr},
        {"the directory owner's link there", "theirs", 01777, other, other, false, nullptr},
        {"another's link in a sticky directory only its owner writes", "private", 01755, 0, other,
         false, nullptr},
        {"another's link elsewhere", "plain", 0755, 0, other, false, nullptr},
        {"another's link to no file", "plain", 0755, 0, other, true,
         " of another user to a file that does not exist yet"},
        {"the saver's own link to no file", "plain", 0755, 0, 0, true, nullptr},
    };
    tagtree_node *root = Document();
    for (const auto &c : cases) {
        const std::string dir = dir_.file(c.dir), link = dir + "/link.xml";
        g_mkdir(dir.c_str(), 0755);
        ASSERT_EQ(chown(dir.c_str(), c.dir_owner, 0), 0);
        ASSERT_EQ(chmod(dir.c_str(), c.dir_mode), 0);
        g_remove(made.c_str());
        Write(target, "old\n");
        g_remove(link.c_str());
        ASSERT_EQ(symlink((c.dangling ? made : target).c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), c.link_owner, 0), 0);
        LogCapture log;
        tagtree_save_file(root, link.c_str());
        const std::string &written = c.dangling ? made : target;
        if (c.refusal) {
            EXPECT_EQ(log.at(G_LOG_LEVEL_WARNING),
                      std::vector<std::string>{"Failed to save file " + link +
                                               ": Cannot follow the symbolic link '" + link + "'" +
                                               c.refusal + ": " + g_strerror(EACCES)})
                << c.label;
            EXPECT_EQ(FileContents(target), "old\n") << c.label;
            EXPECT_FALSE(g_file_test(made.c_str(), G_FILE_TEST_EXISTS)) << c.label;
        } else {
            EXPECT_TRUE(log.messages().empty()) << c.label;
            EXPECT_EQ(FileContents(written), Xml(root)) << c.label;
        }
        struct stat st {};
        EXPECT_TRUE(lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << c.label;
    }
    tagtree_free_tree(root);
}

// The length of the text of a chain of n elements named "n" (BuildChain):
// each start tag but the root's on a line indented by twice its depth, each
// end tag of an element with children the same; the root's end tag alone
// followed by a line feed.
guint64 ChainTextSize(guint64 n)
{
    guint64 size = 7 * n;  // "<n>" and "</n>"
    for (guint64 depth = 1; depth < n; depth++)
        size += 1 + 2 * depth;  // before a start tag
    for (guint64 depth = 1; depth + 1 < n; depth++)
        size += 1 + 2 * depth;  // before the end tag of one with children
    return n > 1 ? size + 2 : size;
}

// The address space a process uses now, in bytes, or 0 when unknown.
size_t AddressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 7, "VmSize:") == 0)
            return static_cast<size_t>(std::stoull(line.substr(7))) * 1024;
    return 0;
}

// A text too large for the memory the process may have is refused with its
// size, by the serializer and the save alike, and the process goes on. The
// chain's text is quadratic in its depth: 30,000 levels make 1.8 GB, while
// the process may take 512 MiB more than it has.
TEST_F(Save, TextTooLargeToHoldIsRefusedWithItsSize)
{
    for (guint64 n = 1; n <= 40; n++) {
        tagtree_node *chain = BuildChain(static_cast<int>(n));
        ASSERT_EQ(Xml(chain).size(), ChainTextSize(n)) << "a chain of " << n;
        tagtree_free_tree(chain);
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator ends the process where memory is refused";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)  // clang's spelling
    GTEST_SKIP() << "a sanitizer's allocator ends the process where memory is refused";
#endif
#endif
    if (RUNNING_ON_VALGRIND)
        GTEST_SKIP() << "valgrind does not apply an address space limit";
    constexpr int depth = 30000;
    tagtree_node *chain = BuildChain(depth);
    const std::string expected_reason =
        "the text would take " + std::to_string(ChainTextSize(depth)) + " bytes";
    Write(path_, "old\n");
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        const size_t used = AddressSpaceInUse();
        const rlim_t room = rlim_t{512} << 20;
        rlimit limit{used + room, used + room};
        if (used == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(77);
        if (void *probe = g_try_malloc(room)) {  // the limit is not in force (an emulator)
            g_free(probe);
            _exit(77);
        }
        LogCapture log;
        char *text = tagtree_get_xml(chain);
        tagtree_save_file(chain, path_.c_str());
        std::string said = text ? "a text\n" : "null\n";
        for (const auto &message : log.messages())
            said += message.text + "\n";
        g_free(text);
        _exit(write(report[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0
                                                                                              : 3);
    }
    close(report[1]);
    std::string said;
    char chunk[4096];
    for (ssize_t got; (got = read(report[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, static_cast<size_t>(got));
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    tagtree_free_tree(chain);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no address space limit can be set here";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the process did not go on: status " << status << "; it said:\n"
        << said;
    EXPECT_EQ(said, "null\nCannot write XML: " + expected_reason + "\nFailed to save file " +
                        path_ + ": " + expected_reason + "\n");
    EXPECT_EQ(FileContents(path_), "old\n");
    EXPECT_EQ(dir_.entries(), std::set<std::string>{"doc.xml"});
}

}  // namespace
