// SPDX-License-Identifier: MIT
// Null arguments to every function of the interface: what each does, what
// it returns and what it logs. The header and the API page say the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/tree_build.h"

namespace {

// Walk callback that adds one to the int behind user_data, so a case can tell whether a walk
// reached any node at all.
void CountVisit(tagtree_node *, gpointer user_data)
{
    ++*static_cast<int *>(user_data);
}

// What one call is given: a small tree r(a[x="1"] b) and the fixture's
// counter for walk callbacks. A call returns whatever pointer the function
// returns (null for a function that returns nothing).
struct Fixture {
    // Owns the whole tree: the test frees it once through this pointer, and a and b are borrowed
    // from it, so a case must not free or detach them.
    tagtree_node *root;
    tagtree_node *a;
    tagtree_node *b;
    // Starts at 0 for each case. The null-node walk cases pass its address as user_data and also
    // return that address to signal failure.
    int visits;
};

// One row of the table and one generated test. The result of call is always expected to be null,
// so a row that checks something other than a returned pointer turns a failed check into some
// non-null pointer.
struct NullCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // ASCII letters, digits and underscores, as GoogleTest requires.
    const char *label;
    // A plain function pointer, so the lambdas cannot capture and reach the tree only through f.
    // They spell out the const void * return type because the conversion needs that exact type,
    // whatever pointer the tested function returns.
    const void *(*call)(Fixture &f);
    // What the log holds afterwards, level and text, in order.
    std::vector<LoggedMessage> logged;
    // The tree's text afterwards (it starts as kTreeText).
    const char *tree_after;
};

// Compared byte for byte with what tagtree_get_xml writes, including the two-space indent, the
// separate end tags and the final newline. A change in the writer's layout therefore fails nearly
// every row.
constexpr const char *kTreeText = "<r>\n  <a x=\"1\"></a>\n  <b></b>\n</r>\n";

// Must stay above kNullCases: objects in one source file are initialized in the order of their
// definitions, and the rows copy this vector while the table is being built.
const std::vector<LoggedMessage> kNothing;

const NullCase kNullCases[] = {
    {"parse_string", [](Fixture &) -> const void * { return tagtree_parse_string(nullptr); },
     kNothing, kTreeText},
    {"parse_string_no_ns",
     [](Fixture &) -> const void * { return tagtree_parse_string_no_ns(nullptr); }, kNothing,
     kTreeText},
    // The path is opened like any other, and the failed open is reported.
    {"load_file",
     [](Fixture &) -> const void * { return tagtree_load_file(nullptr); },
     {{G_LOG_LEVEL_DEBUG, "tagtree_readfile: Error opening file '(null)'\n"}},
     kTreeText},
    {"load_file_no_ns",
     [](Fixture &) -> const void * { return tagtree_load_file_no_ns(nullptr); },
     {{G_LOG_LEVEL_DEBUG, "tagtree_readfile: Error opening file '(null)'\n"}},
     kTreeText},
    {"set_name_node",
     [](Fixture &) -> const void * {
         tagtree_set_name(nullptr, "n");
         return nullptr;
     },
     kNothing, kTreeText},
    // A null string clears the field: an unnamed element cannot be written.
    {"set_name_string",
     [](Fixture &f) -> const void * {
         // The log capture is still open when the test writes the tree, so what tagtree_get_xml
         // logs counts for this row as well. The null tree_after expects that call to return null
         // instead of text.
         tagtree_set_name(f.b, nullptr);
         return f.b->name;
     },
     {{G_LOG_LEVEL_WARNING, "Cannot write XML: an element has no name"}},
     nullptr},
    {"set_text_node",
     [](Fixture &) -> const void * {
         tagtree_set_text(nullptr, "t");
         return nullptr;
     },
     kNothing, kTreeText},
    {"set_text_string",
     [](Fixture &f) -> const void * {
         // Gives the element a text first, so that the null has something to clear. Without this
         // step a call that ignored null would pass too.
         tagtree_set_text(f.a, "t");
         tagtree_set_text(f.a, nullptr);
         return f.a->text;
     },
     kNothing, kTreeText},
    {"set_namespace_node",
     [](Fixture &) -> const void * {
         tagtree_set_namespace(nullptr, "urn:n");
         return nullptr;
     },
     kNothing, kTreeText},
    {"set_namespace_string",
     [](Fixture &f) -> const void * {
         // As with the text, a value is set first so that clearing it can be seen, both in the
         // returned field and in the written tree.
         tagtree_set_namespace(f.a, "urn:n");
         tagtree_set_namespace(f.a, nullptr);
         return f.a->namespace_uri;
     },
     kNothing, kTreeText},
    {"add_child_parent",
     [](Fixture &f) -> const void * {
         // f.a already has a parent, so this also checks that a null parent does not detach it.
         // The result is null when the parent is still root, and f.a itself marks a failure.
         tagtree_add_child(nullptr, f.a);
         return f.a->parent == f.root ? nullptr : f.a;
     },
     kNothing, kTreeText},
    {"add_child_child",
     [](Fixture &f) -> const void * {
         tagtree_add_child(f.root, nullptr);
         return nullptr;
     },
     kNothing, kTreeText},
    {"add_child_both",
     [](Fixture &) -> const void * {
         tagtree_add_child(nullptr, nullptr);
         return nullptr;
     },
     kNothing, kTreeText},
    {"unlink_node",
     [](Fixture &) -> const void * {
         tagtree_unlink_node(nullptr);
         return nullptr;
     },
     kNothing, kTreeText},
    {"add_attribute_node",
     [](Fixture &) -> const void * {
         tagtree_add_attribute(nullptr, "x", "2");
         return nullptr;
     },
     kNothing, kTreeText},
    {"add_attribute_name",
     [](Fixture &f) -> const void * {
         tagtree_add_attribute(f.a, nullptr, "2");
         return nullptr;
     },
     kNothing, kTreeText},
    // A null value leaves an attribute of that name as it was.
    {"add_attribute_value",
     [](Fixture &f) -> const void * {
         // The null returned here proves nothing by itself; the check is that the written tree
         // still has x="1".
         tagtree_add_attribute(f.a, "x", nullptr);
         return nullptr;
     },
     kNothing, kTreeText},
    // ... and adds none where there was none.
    {"add_attribute_value_new",
     [](Fixture &f) -> const void * {
         tagtree_add_attribute(f.a, "y", nullptr);
         return tagtree_get_attribute(f.a, "y");
     },
     kNothing, kTreeText},
    {"remove_attribute_node",
     [](Fixture &) -> const void * {
         tagtree_remove_attribute(nullptr, "x");
         return nullptr;
     },
     kNothing, kTreeText},
    {"remove_attribute_name",
     [](Fixture &f) -> const void * {
         tagtree_remove_attribute(f.a, nullptr);
         return nullptr;
     },
     kNothing, kTreeText},
    {"get_attribute_node",
     [](Fixture &) -> const void * { return tagtree_get_attribute(nullptr, "x"); }, kNothing,
     kTreeText},
    {"get_attribute_name",
     [](Fixture &f) -> const void * { return tagtree_get_attribute(f.a, nullptr); }, kNothing,
     kTreeText},
    {"get_attribute_value_node",
     [](Fixture &) -> const void * { return tagtree_get_attribute_value(nullptr, "x"); }, kNothing,
     kTreeText},
    {"get_attribute_value_name",
     [](Fixture &f) -> const void * { return tagtree_get_attribute_value(f.a, nullptr); }, kNothing,
     kTreeText},
    {"iterate_depth_node",
     [](Fixture &f) -> const void * {
         tagtree_iterate_depth(nullptr, CountVisit, &f.visits);
         // Any visit makes the count nonzero and the result non-null, which fails the row. The
         // address stays valid because the fixture lives in the test body.
         return f.visits ? &f.visits : nullptr;
     },
     kNothing, kTreeText},
    {"iterate_depth_func",
     [](Fixture &f) -> const void * {
         // The root is real here, so the walk has nodes to visit but nothing to call. Passing
         // means returning without calling through the null pointer.
         tagtree_iterate_depth(f.root, nullptr, &f.visits);
         return nullptr;
     },
     kNothing, kTreeText},
    {"iterate_width_node",
     [](Fixture &f) -> const void * {
         tagtree_iterate_width(nullptr, CountVisit, &f.visits);
         return f.visits ? &f.visits : nullptr;
     },
     kNothing, kTreeText},
    {"iterate_width_func",
     [](Fixture &f) -> const void * {
         tagtree_iterate_width(f.root, nullptr, &f.visits);
         return nullptr;
     },
     kNothing, kTreeText},
    {"get_all_tags", [](Fixture &) -> const void * { return tagtree_get_all_tags(nullptr); },
     kNothing, kTreeText},
    {"free_tree",
     [](Fixture &) -> const void * {
         tagtree_free_tree(nullptr);
         return nullptr;
     },
     kNothing, kTreeText},
    {"remove_node",
     [](Fixture &) -> const void * {
         tagtree_remove_node(nullptr);
         return nullptr;
     },
     kNothing, kTreeText},
    {"find_tags_node", [](Fixture &) -> const void * { return tagtree_find_tags(nullptr, "a"); },
     kNothing, kTreeText},
    {"find_tags_name",
     [](Fixture &f) -> const void * { return tagtree_find_tags(f.root, nullptr); }, kNothing,
     kTreeText},
    {"find_tag_node", [](Fixture &) -> const void * { return tagtree_find_tag(nullptr, "a"); },
     kNothing, kTreeText},
    {"find_tag_name", [](Fixture &f) -> const void * { return tagtree_find_tag(f.root, nullptr); },
     kNothing, kTreeText},
    {"find_tags_with_attribute_node",
     [](Fixture &) -> const void * {
         return tagtree_find_tags_with_attribute(nullptr, "a", "x", "1");
     },
     kNothing, kTreeText},
    {"find_tags_with_attribute_name",
     [](Fixture &f) -> const void * {
         // The other arguments describe f.a, which has x="1", so an empty result comes from the
         // null name and not from a search that had nothing to match.
         return tagtree_find_tags_with_attribute(f.root, nullptr, "x", "1");
     },
     kNothing, kTreeText},
    {"find_tags_with_attribute_attr_name",
     [](Fixture &f) -> const void * {
         return tagtree_find_tags_with_attribute(f.root, "a", nullptr, "1");
     },
     kNothing, kTreeText},
    {"find_tag_with_attribute_node",
     [](Fixture &) -> const void * {
         return tagtree_find_tag_with_attribute(nullptr, "a", "x", "1");
     },
     kNothing, kTreeText},
    {"find_tag_with_attribute_name",
     [](Fixture &f) -> const void * {
         return tagtree_find_tag_with_attribute(f.root, nullptr, "x", "1");
     },
     kNothing, kTreeText},
    {"find_tag_with_attribute_attr_name",
     [](Fixture &f) -> const void * {
         return tagtree_find_tag_with_attribute(f.root, "a", nullptr, "1");
     },
     kNothing, kTreeText},
    {"get_xml", [](Fixture &) -> const void * { return tagtree_get_xml(nullptr); }, kNothing,
     kTreeText},
    {"get_xml_escape_newline",
     [](Fixture &) -> const void * { return tagtree_get_xml_escape_newline(nullptr); }, kNothing,
     kTreeText},
    // Saving is the one call that reports a bad parameter.
    {"save_file_node",
     [](Fixture &) -> const void * {
         // The test looks for this same file name after every row, so the two strings must change
         // together. The path is relative to the working directory, where a leftover file of that
         // name would fail all rows.
         tagtree_save_file(nullptr, "never-written.xml");
         return nullptr;
     },
     {{G_LOG_LEVEL_WARNING, "tag_tree_save_file: Illegal parameter"}},
     kTreeText},
    {"save_file_path",
     [](Fixture &f) -> const void * {
         tagtree_save_file(f.root, nullptr);
         return nullptr;
     },
     {{G_LOG_LEVEL_WARNING, "tag_tree_save_file: Illegal parameter"}},
     kTreeText},
};

class NullArgument : public ::testing::TestWithParam<NullCase> {};

}  // namespace

// tagtree_create_node takes no argument; every other function is here with
// each of its pointer arguments null in turn (a null user_data is passed
// through to the callback, and a null attr_value is a search for elements
// lacking the attribute, so neither is a null argument).
TEST_P(NullArgument, DoesNothingReturnsNullAndLogsOnlyWhatIsDocumented)
{
    const NullCase &c = GetParam();
    tagtree_node *root = Build({"r", {{"a", {}, nullptr, nullptr, {{"x", "1"}}}, {"b"}}});
    // Takes the first and second entries of the root's child list, so the tree built above needs
    // at least two children, in the order a, b.
    Fixture f{root, static_cast<tagtree_node *>(root->children->data),
              static_cast<tagtree_node *>(root->children->next->data), 0};
    // Opened after the tree is built, so messages from building it are not counted, and before the
    // call, so everything from there to the comparison is.
    LogCapture log;
    EXPECT_EQ(c.call(f), nullptr);
    EXPECT_EQ(g_file_test("never-written.xml", G_FILE_TEST_EXISTS), FALSE);
    // Runs before the log is compared, because a row's expected messages include those of this
    // write. For set_name_string the text is null and the single warning makes both sizes 1.
    char *text = tagtree_get_xml(root);
    if (c.tree_after)
        EXPECT_STREQ(text, c.tree_after);
    else
        EXPECT_EQ(text, nullptr);
    // The text belongs to the caller. g_free accepts null, so the row that gets no text needs no
    // branch.
    g_free(text);
    // An ASSERT and not an EXPECT: with differing sizes the loop below could index past the end of
    // the captured messages.
    ASSERT_EQ(log.messages().size(), c.logged.size());
    for (size_t i = 0; i < c.logged.size(); ++i) {
        EXPECT_EQ(log.messages()[i].level, c.logged[i].level);
        EXPECT_EQ(log.messages()[i].text, c.logged[i].text);
    }
    tagtree_free_tree(root);
}

INSTANTIATE_TEST_SUITE_P(EveryFunction, NullArgument, ::testing::ValuesIn(kNullCases),
                         [](const ::testing::TestParamInfo<NullCase> &info) {
                             // Names each test after its row, for example
                             // EveryFunction/NullArgument.DoesNothingReturnsNullAndLogsOnlyWhatIsDocumented/load_file,
                             // so a failure or a filter points to one call and not to an index.
                             return std::string(info.param.label);
                         });
