// SPDX-License-Identifier: MIT
// Saving and loading: the input decodes into a sequence of calls on a
// small pool of trees (hand-built, parsed from pieces of the input, loaded
// from the files the run saved, edited in between) and on a scratch folder
// that holds a file, a symbolic link to it and a name with no file yet.
// Each save must leave exactly tagtree_get_xml's text in the file the
// name leads to, nothing beside it, the file's mode and the link; the file
// must load as its text parses, and a tree of plain names must read back
// with the same content. A tree the serializer refuses is not saved and
// the file stays as it was. Loading any bytes gives what parsing them
// gives.
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>

#include "fuzz_support.h"
#include "read/read_private.h"
#include "support/fs_faults.h"

using fuzz::require;

namespace {

constexpr size_t max_trees = 6;
constexpr int max_steps = 48;
constexpr size_t max_piece = 256;

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // The next piece of the input, its length given by the byte before it.
    std::string piece()
    {
        size_t length = std::min<size_t>(byte() % max_piece, size_ - std::min(pos_, size_));
        std::string text(reinterpret_cast<const char *>(data_ + pos_), length);
        pos_ += length;
        return text;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// Names and values that read back as they are in plain mode; a text of
// markup characters, and values that reading normalizes.
const char *const names[] = {"a", "b", "item", "x:y", "n-1"};
const char *const values[] = {"1", "x y", "&<>\"'", "caf\xc3\xa9", "l1\nl2", ""};
const char *const texts[] = {nullptr, "t", "one & two", "<x>", "a ]]> b"};

// The files of the scratch folder an input may save to.
const char *const targets[] = {"doc.xml", "link.xml", "fresh.xml"};
const mode_t modes[] = {0600, 0640, 0644, 0660, 0604};

struct Tree {
    tagtree_node *root;
    bool plain;  // only names and values of the tables above, so it reads back
};

std::string folder;
mode_t umask_now;

std::string at(const char *name)
{
    return folder + "/" + name;
}

std::string file_bytes(const std::string &path)
{
    gchar *text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &text, &length, nullptr))
        return "<no file>";
    std::string bytes(text, length);
    g_free(text);
    return bytes;
}

// Equal records: names, namespaces, texts and attributes in order, and
// the same children; with loose, texts compare without whitespace and
// values as reading normalizes them.
bool same_tree(const tagtree_node *a, const tagtree_node *b, bool loose)
{
    std::vector<std::pair<const tagtree_node *, const tagtree_node *>> pending{{a, b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (!x || !y)
            return x == y;
        if (!fuzz::same_string(x->name, y->name) ||
            !fuzz::same_string(x->namespace_uri, y->namespace_uri) ||
            (loose ? fuzz::without_space(x->text) != fuzz::without_space(y->text)
                   : !fuzz::same_string(x->text, y->text)) ||
            g_list_length(x->attributes) != g_list_length(y->attributes) ||
            g_list_length(x->children) != g_list_length(y->children))
            return false;
        for (GList *p = x->attributes, *q = y->attributes; p; p = p->next, q = q->next) {
            auto *s = static_cast<tagtree_attribute *>(p->data);
            auto *t = static_cast<tagtree_attribute *>(q->data);
            if (!fuzz::same_string(s->name, t->name) ||
                (loose ? fuzz::normalized_value(s->value) != fuzz::normalized_value(t->value)
                       : !fuzz::same_string(s->value, t->value)))
                return false;
        }
        for (GList *p = x->children, *q = y->children; p; p = p->next, q = q->next)
            pending.emplace_back(static_cast<tagtree_node *>(p->data),
                                 static_cast<tagtree_node *>(q->data));
    }
    return true;
}

// Loading path gives what parsing its bytes gives, warnings included: the
// file loader reads a file that starts as UTF-16 does whole, any other up
// to its first NUL, as the string parsers read a C string.
tagtree_node *load_as_parsed(const std::string &path, const std::string &bytes, bool namespaces)
{
    fuzz::LogRecord &log = fuzz::log_record();
    log.reset();
    tagtree_node *parsed = tagtree_utf16_start_of(bytes.data(), bytes.size()) != TAGTREE_UTF16_NONE
                               ? tagtree::parse_text(bytes, namespaces)
                           : namespaces ? tagtree_parse_string(bytes.c_str())
                                        : tagtree_parse_string_no_ns(bytes.c_str());
    const int parse_warnings = log.warnings();
    log.reset();
    tagtree_node *loaded =
        namespaces ? tagtree_load_file(path.c_str()) : tagtree_load_file_no_ns(path.c_str());
    require(log.warnings() == parse_warnings, "loading warns otherwise than parsing", bytes);
    require(same_tree(parsed, loaded, false), "the loaded tree is not the parsed one", bytes);
    if (loaded)
        fuzz::check_tree(loaded);
    tagtree_free_tree(parsed);
    return loaded;
}

// An access ACL entry, and the ACL as the kernel stores it in
// system.posix_acl_access: a version word 2, then tag, permissions (16
// bits each) and id (32 bits), little-endian.
struct AclEntry {
    uint32_t tag, perm, id;
};
enum : uint32_t {
    user_obj = 1,
    named_user = 2,
    group_obj = 4,
    named_group = 8,
    mask_entry = 0x10,
    other_entry = 0x20
};
constexpr const char *acl_name = "system.posix_acl_access";

std::string acl_bytes(const std::vector<AclEntry> &acl)
{
    std::string bytes;
    auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; i++, value >>= 8)
            bytes += static_cast<char>(value & 0xff);
    };
    put(2, 4);
    for (const AclEntry &e : acl) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return bytes;
}

// The file's access ACL; empty when it has none (or the bytes are no ACL).
std::vector<AclEntry> read_acl(const std::string &path)
{
    char bytes[1024];
    ssize_t size = getxattr(path.c_str(), acl_name, bytes, sizeof bytes);
    std::vector<AclEntry> acl;
    if (size < 4 || (size - 4) % 8 != 0)
        return acl;
    auto get = [&bytes](ssize_t at, int size) {
        uint32_t value = 0;
        for (int i = size - 1; i >= 0; i--)
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    for (ssize_t at = 4; at < size; at += 8)
        acl.push_back({get(at, 2), get(at + 2, 2), get(at + 4, 4)});
    return acl;
}

// Whether a process of group g (and in no other group the file names),
// not its owner nor a named user, may have access request (a set of
// rwx bits) as the kernel decides it: a matching group entry within the
// mask must hold all of it; when none matches, the others' entry.
bool group_may(const std::vector<AclEntry> &acl, mode_t mode, gid_t owning, uint32_t g,
               uint32_t request)
{
    if (acl.empty()) {
        const uint32_t bits = g == owning ? (mode >> 3) & 7 : mode & 7;
        return (bits & request) == request;
    }
    uint32_t mask = 7, other = 0;
    for (const AclEntry &e : acl) {
        if (e.tag == mask_entry)
            mask = e.perm;
        if (e.tag == other_entry)
            other = e.perm;
    }
    bool matched = false;
    for (const AclEntry &e : acl)
        if ((e.tag == group_obj && g == owning) || (e.tag == named_group && e.id == g)) {
            matched = true;
            if ((e.perm & mask & request) == request)
                return true;
        }
    return !matched && (other & request) == request;
}

// The same for a named user of the ACL (who is not the owner).
bool named_user_may(const std::vector<AclEntry> &acl, uint32_t u, uint32_t request)
{
    uint32_t mask = 7;
    for (const AclEntry &e : acl)
        if (e.tag == mask_entry)
            mask = e.perm;
    for (const AclEntry &e : acl)
        if (e.tag == named_user && e.id == u)
            return (e.perm & mask & request) == request;
    return false;
}

// Puts the folder back as each input starts: doc.xml (0644, the saver's
// group, no ACL), link.xml leading to it, fresh.xml absent.
void reset_folder()
{
    g_remove(at("fresh.xml").c_str());
    g_remove(at("link.xml").c_str());
    g_remove(at("doc.xml").c_str());
    require(g_file_set_contents(at("doc.xml").c_str(), "<doc/>", -1, nullptr), "cannot write");
    require(chmod(at("doc.xml").c_str(), 0644) == 0, "cannot chmod");
    require(symlink("doc.xml", at("link.xml").c_str()) == 0, "cannot link");
}

struct Session {
    Input in;
    std::vector<Tree> trees;

    explicit Session(Input input) : in(input) {}

    const char *pick(const char *const *table, size_t count) { return table[in.byte() % count]; }

    Tree *pick_tree() { return trees.empty() ? nullptr : &trees[in.byte() % trees.size()]; }

    void add(tagtree_node *root, bool plain)
    {
        if (!root)
            return;
        if (trees.size() == max_trees) {
            tagtree_free_tree(root);
            return;
        }
        trees.push_back({root, plain});
    }

    tagtree_node *new_node()
    {
        tagtree_node *node = tagtree_create_node();
        tagtree_set_name(node, pick(names, G_N_ELEMENTS(names)));
        tagtree_set_text(node, pick(texts, G_N_ELEMENTS(texts)));
        for (int n = in.byte() % 3; n > 0; n--)
            tagtree_add_attribute(node, pick(names, G_N_ELEMENTS(names)),
                                  pick(values, G_N_ELEMENTS(values)));
        return node;
    }

    void build()
    {
        tagtree_node *root = new_node();
        std::vector<tagtree_node *> nodes{root};
        for (int n = in.byte() % 6; n > 0; n--) {
            tagtree_node *child = new_node();
            tagtree_add_child(nodes[in.byte() % nodes.size()], child);
            nodes.push_back(child);
        }
        add(root, true);
    }

    void parse()
    {
        bool namespaces = in.byte() & 1;
        std::string text = in.piece();
        fuzz::log_record().reset();
        tagtree_node *root = namespaces ? tagtree_parse_string(text.c_str())
                                        : tagtree_parse_string_no_ns(text.c_str());
        add(root, false);
    }

    void edit()
    {
        Tree *tree = pick_tree();
        if (!tree)
            return;
        std::vector<tagtree_node *> nodes = fuzz::depth_order(tree->root);
        tagtree_node *node = nodes[in.byte() % nodes.size()];
        switch (in.byte() % 4) {
        case 0:
            tagtree_set_text(node, pick(texts, G_N_ELEMENTS(texts)));
            break;
        case 1:
            tagtree_add_attribute(node, pick(names, G_N_ELEMENTS(names)),
                                  pick(values, G_N_ELEMENTS(values)));
            break;
        case 2:
            tagtree_add_child(node, new_node());
            break;
        default:
            if (node->parent)
                tagtree_remove_node(node);
        }
    }

    void save()
    {
        Tree *tree = pick_tree();
        if (!tree)
            return;
        const char *target = pick(targets, G_N_ELEMENTS(targets));
        const std::string path = at(target),
                          file = at(strcmp(target, "link.xml") == 0 ? "doc.xml" : target);
        struct stat before {};
        const bool existed = stat(file.c_str(), &before) == 0;
        if (existed && (in.byte() & 1)) {
            require(chmod(file.c_str(), modes[in.byte() % G_N_ELEMENTS(modes)]) == 0, "chmod");
            require(stat(file.c_str(), &before) == 0, "stat");
        }
        std::string attribute;
        if (existed)
            give_identity(file, &before, &attribute);
        const std::vector<AclEntry> old_acl = existed ? read_acl(file) : std::vector<AclEntry>{};
        // A saver that may give the file neither its owner nor its group.
        const bool group_lost = existed && (in.byte() & 1);
        const std::string old_bytes = file_bytes(file);
        fuzz::LogRecord &log = fuzz::log_record();
        log.reset();
        char *xml = fuzz::serialize_checked(tree->root);
        log.reset();
        if (group_lost) {
            fs_faults_fail("fchown", 1, EPERM);
            fs_faults_fail("fchown", 2, EPERM);
        }
        tagtree_save_file(tree->root, path.c_str());
        fs_faults_disarm();
        std::set<std::string> entries;
        if (GDir *d = g_dir_open(folder.c_str(), 0, nullptr)) {
            while (const char *name = g_dir_read_name(d))
                entries.insert(name);
            g_dir_close(d);
        }
        require(entries.count("doc.xml") && entries.count("link.xml") && entries.size() <= 3,
                "a save left something beside the file");
        require(g_file_test(at("link.xml").c_str(), G_FILE_TEST_IS_SYMLINK),
                "the link is no longer a link");
        if (!xml) {
            require(log.warnings() == 1 &&
                        log.last_warning().rfind("Failed to save file " + path + ": ", 0) == 0,
                    "a refused tree did not fail to save");
            require(file_bytes(file) == old_bytes, "a failed save changed the file");
            return;
        }
        require(log.warnings() == 0 && log.others() == 0, "a save logged", log.last_warning());
        require(file_bytes(file) == xml, "the file is not tagtree_get_xml's text", xml);
        struct stat after {};
        require(stat(file.c_str(), &after) == 0 && S_ISREG(after.st_mode), "no file saved");
        const mode_t mode = existed ? before.st_mode & 0777 : 0666 & ~umask_now;
        if (group_lost)
            require((after.st_mode & 07000) == 0 && (after.st_mode & 0777 & ~mode) == 0,
                    "the file's mode grants more");
        else
            require((after.st_mode & 07777) == mode, "the file's mode changed");
        if (existed)
            check_identity(file, before, after, old_acl, attribute, group_lost);
        // The saved file loads as its text parses, in both modes, and a
        // tree of plain names reads back with its content.
        for (bool namespaces : {false, true}) {
            tagtree_node *loaded = load_as_parsed(path, xml, namespaces);
            if (!namespaces && tree->plain)
                require(same_tree(tree->root, loaded, true), "the saved tree reads back otherwise",
                        xml);
            tagtree_free_tree(loaded);
        }
        g_free(xml);
    }

    // Before a save, the input may give the file another group (as root),
    // an extended attribute and an access ACL, which the save must carry.
    void give_identity(const std::string &file, struct stat *st, std::string *attribute)
    {
        const uint8_t choice = in.byte();
        if ((choice & 1) && geteuid() == 0)
            require(chown(file.c_str(), static_cast<uid_t>(-1), 4242) == 0, "chown");
        if (choice & 2) {
            *attribute = in.piece();
            if (setxattr(file.c_str(), "user.fuzz", attribute->data(), attribute->size(), 0) != 0)
                attribute->clear();
        }
        if (choice & 4) {
            static const uint32_t users[] = {1000, 1234, 65534};
            static const uint32_t groups[] = {0, 1000, 1235, 4242};
            std::vector<AclEntry> acl{{user_obj, in.byte() & 7u, 0}};
            std::set<uint32_t> ids;
            for (int n = in.byte() % 3; n > 0; n--)
                ids.insert(users[in.byte() % G_N_ELEMENTS(users)]);
            for (uint32_t id : ids)
                acl.push_back({named_user, in.byte() & 7u, id});
            acl.push_back({group_obj, in.byte() & 7u, 0});
            ids.clear();
            for (int n = in.byte() % 3; n > 0; n--)
                ids.insert(groups[in.byte() % G_N_ELEMENTS(groups)]);
            for (uint32_t id : ids)
                acl.push_back({named_group, in.byte() & 7u, id});
            if (acl.size() > 2)
                acl.push_back({mask_entry, in.byte() & 7u, 0});
            acl.push_back({other_entry, in.byte() & 7u, 0});
            const std::string bytes = acl_bytes(acl);
            setxattr(file.c_str(), acl_name, bytes.data(), bytes.size(), 0);  // where it may
        }
        require(stat(file.c_str(), st) == 0, "stat");
    }

    // The saved file carries the attribute; its ACL is the old one when the
    // group stays, and otherwise lets no group and no named user do what
    // the old file did not let them.
    static void check_identity(const std::string &file, const struct stat &before,
                               const struct stat &after, const std::vector<AclEntry> &old_acl,
                               const std::string &attribute, bool group_lost)
    {
        if (!attribute.empty()) {
            char value[max_piece + 1];
            ssize_t got = getxattr(file.c_str(), "user.fuzz", value, sizeof value);
            require(got >= 0 && std::string(value, static_cast<size_t>(got)) == attribute,
                    "the extended attribute was not kept");
        }
        const std::vector<AclEntry> new_acl = read_acl(file);
        if (!group_lost) {
            require(acl_bytes(new_acl) == acl_bytes(old_acl), "the ACL was not kept");
            return;
        }
        auto describe = [&]() {
            std::string text;
            for (const auto *acl : {&old_acl, &new_acl}) {
                text += acl == &old_acl ? "old" : "; new";
                char *owner = g_strdup_printf(
                    " %u:%u %o:",
                    acl == &old_acl ? (unsigned)before.st_uid : (unsigned)after.st_uid,
                    acl == &old_acl ? (unsigned)before.st_gid : (unsigned)after.st_gid,
                    acl == &old_acl ? (unsigned)before.st_mode : (unsigned)after.st_mode);
                text += owner;
                g_free(owner);
                for (const AclEntry &e : *acl)
                    text += " " + std::to_string(e.tag) + "/" + std::to_string(e.id) + "=" +
                            std::to_string(e.perm);
            }
            return text;
        };
        std::set<uint32_t> groups{before.st_gid, after.st_gid, 77777}, users;
        for (const auto *acl : {&old_acl, &new_acl})
            for (const AclEntry &e : *acl) {
                if (e.tag == named_group)
                    groups.insert(e.id);
                if (e.tag == named_user && e.id != before.st_uid && e.id != after.st_uid)
                    users.insert(e.id);
            }
        for (uint32_t request = 1; request <= 7; request++) {
            for (uint32_t g : groups)
                require(!group_may(new_acl, after.st_mode, after.st_gid, g, request) ||
                            group_may(old_acl, before.st_mode, before.st_gid, g, request),
                        "the new file lets a group do what the old one did not", describe());
            for (uint32_t u : users)
                require(!named_user_may(new_acl, u, request) || named_user_may(old_acl, u, request),
                        "the new file lets a named user do what the old one did not", describe());
        }
    }

    void load()
    {
        const std::string path = at(pick(targets, G_N_ELEMENTS(targets)));
        bool namespaces = in.byte() & 1;
        const std::string bytes = file_bytes(path);
        if (bytes == "<no file>")
            return;
        add(load_as_parsed(path, bytes, namespaces), false);
    }

    // Any bytes written to the file load as they parse.
    void load_bytes()
    {
        const std::string bytes = in.piece();
        bool namespaces = in.byte() & 1;
        require(g_file_set_contents(at("doc.xml").c_str(), bytes.data(),
                                    static_cast<gssize>(bytes.size()), nullptr),
                "cannot write");
        add(load_as_parsed(at("link.xml"), bytes, namespaces), false);
    }

    // Only a root is saved: an inner node logs and writes nothing.
    void save_inner()
    {
        Tree *tree = pick_tree();
        if (!tree || !tree->root->children)
            return;
        const std::string before = file_bytes(at("doc.xml"));
        fuzz::log_record().reset();
        tagtree_save_file(static_cast<tagtree_node *>(tree->root->children->data),
                          at("doc.xml").c_str());
        require(fuzz::log_record().last_warning() == "tag_tree_save_file: Illegal parameter",
                "an inner node was not refused");
        require(file_bytes(at("doc.xml")) == before, "an inner node was saved");
    }

    void release()
    {
        if (trees.empty())
            return;
        size_t i = in.byte() % trees.size();
        tagtree_free_tree(trees[i].root);
        trees.erase(trees.begin() + static_cast<std::ptrdiff_t>(i));
    }
};

void remove_folder()
{
    for (const char *name : targets)
        g_remove(at(name).c_str());
    g_rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::install_log_handler();
    umask_now = umask(022);
    umask(umask_now);
    // In memory where there is a tmpfs, so that every flush is cheap.
    const char *base = g_file_test("/dev/shm", G_FILE_TEST_IS_DIR) && access("/dev/shm", W_OK) == 0
                           ? "/dev/shm"
                           : g_get_tmp_dir();
    char *dir = g_build_filename(base, "tagtree-save-fuzz-XXXXXX", nullptr);
    require(g_mkdtemp(dir) != nullptr, "cannot make a scratch folder");
    folder = dir;
    g_free(dir);
    atexit(remove_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    reset_folder();
    Session s{Input(data, size)};
    for (int step = 0; step < max_steps && !s.in.empty(); step++) {
        switch (s.in.byte() % 8) {
        case 0:
            s.build();
            break;
        case 1:
            s.parse();
            break;
        case 2:
            s.edit();
            break;
        case 3:
        case 4:
            s.save();
            break;
        case 5:
            s.load();
            break;
        case 6:
            s.load_bytes();
            break;
        default:
            if (s.in.byte() & 1)
                s.save_inner();
            else
                s.release();
        }
    }
    for (Tree &tree : s.trees)
        tagtree_free_tree(tree.root);
    return 0;
}
