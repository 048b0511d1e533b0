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
#include <unistd.h>

#include <cstdint>
#include <set>

#include "fuzz_support.h"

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

// Loading path gives what parsing bytes gives, warnings included.
tagtree_node *load_as_parsed(const std::string &path, const std::string &bytes, bool namespaces)
{
    fuzz::LogRecord &log = fuzz::log_record();
    log.reset();
    tagtree_node *parsed = namespaces ? tagtree_parse_string(bytes.c_str())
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

// Puts the folder back as each input starts: doc.xml (0644), link.xml
// leading to it, fresh.xml absent.
void reset_folder()
{
    g_remove(at("fresh.xml").c_str());
    g_remove(at("link.xml").c_str());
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
        const std::string old_bytes = file_bytes(file);
        fuzz::LogRecord &log = fuzz::log_record();
        log.reset();
        char *xml = fuzz::serialize_checked(tree->root);
        log.reset();
        tagtree_save_file(tree->root, path.c_str());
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
        require((after.st_mode & 07777) == mode, "the file's mode changed");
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

    void load()
    {
        const std::string path = at(pick(targets, G_N_ELEMENTS(targets)));
        bool namespaces = in.byte() & 1;
        const std::string bytes = file_bytes(path);
        if (bytes == "<no file>")
            return;
        add(load_as_parsed(path, bytes, namespaces), false);
    }

    // Any bytes written to the file load as they parse (a NUL ends both).
    void load_bytes()
    {
        std::string bytes = in.piece();
        bool namespaces = in.byte() & 1;
        require(g_file_set_contents(at("doc.xml").c_str(), bytes.data(),
                                    static_cast<gssize>(bytes.size()), nullptr),
                "cannot write");
        add(load_as_parsed(at("link.xml"), bytes.substr(0, bytes.find('\0')), namespaces), false);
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
