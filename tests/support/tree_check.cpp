// SPDX-License-Identifier: MIT
// Tree invariant check, description and a stack-limited runner for the tests.
#include "support/tree_check.h"

#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "support/tree_invariants.h"

::testing::AssertionResult TreeIsConsistent(const tagtree_node *root)
{
    // A fresh set for each call, so a node counts as reached twice only within this one tree.
    std::unordered_set<const tagtree_node *> seen;
    std::string fault = FindTreeFault(root, seen);
    if (!fault.empty())
        return ::testing::AssertionFailure() << fault;
    return ::testing::AssertionSuccess();
}

namespace {

// Only line feeds are changed; quotes, brackets and backslashes go out as they are.
void append_escaped(std::string &out, const char *s)
{
    for (; *s; ++s) {
        if (*s == '\n')
            out += "\\n";
        else
            out += *s;
    }
}

}  // namespace

std::string DescribeTree(const tagtree_node *root)
{
    std::string out;
    if (!root)
        return "(null)";
    // Each entry is a node still to open, or (null, _) for a closing ")".
    std::vector<std::pair<const tagtree_node *, bool>> stack{{root, false}};
    while (!stack.empty()) {
        auto [node, first] = stack.back();
        stack.pop_back();
        if (!node) {
            out += ')';
            continue;
        }
        // No space goes before the root (out is empty) or before a first child (out ends in "(").
        // For R(A B) the output grows as "R(", "R(A", "R(A B", "R(A B)".
        if (!first && !out.empty() && out.back() != '(')
            out += ' ';
        out += node->name ? node->name : "?";
        if (node->namespace_uri) {
            out += '{';
            out += node->namespace_uri;
            out += '}';
        }
        if (node->attributes) {
            out += '[';
            for (GList *a = node->attributes; a; a = a->next) {
                auto *attr = static_cast<tagtree_attribute *>(a->data);
                if (a != node->attributes)
                    out += ' ';
                append_escaped(out, attr->name);
                out += '=';
                append_escaped(out, attr->value);
            }
            out += ']';
        }
        if (node->text) {
            out += '"';
            append_escaped(out, node->text);
            out += '"';
        }
        if (node->children) {
            out += '(';
            // Pushed before the children, so it is popped only after all of them and everything
            // below them have been written.
            stack.push_back({nullptr, false});
            std::vector<const tagtree_node *> kids;
            for (GList *c = node->children; c; c = c->next)
                kids.push_back(static_cast<const tagtree_node *>(c->data));
            // Pushed last child first, so that the first child is popped next. The final round of
            // this loop handles that first child, and it + 1 == rend() marks it as such.
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                stack.push_back({*it, it + 1 == kids.rend()});
        }
    }
    return out;
}

namespace {

void *run_body(void *body)
{
    (*static_cast<const std::function<void()> *>(body))();
    return nullptr;
}

}  // namespace

// The ASSERT macros return from the function on failure, which works only because it returns void.
void RunOnStack(std::size_t bytes, const std::function<void()> &body)
{
    pthread_attr_t attr;
    pthread_t thread;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // pthread_attr_setstacksize refuses a size below PTHREAD_STACK_MIN, so smaller requests are
    // raised to it.
    ASSERT_EQ(pthread_attr_setstacksize(
                  &attr, std::max(bytes, static_cast<std::size_t>(PTHREAD_STACK_MIN))),
              0);
    // The thread gets a pointer to the caller's body, not a copy. The const_cast only fits
    // pthread_create's void * parameter; run_body casts back to const.
    ASSERT_EQ(pthread_create(&thread, &attr, run_body, const_cast<std::function<void()> *>(&body)),
              0);
    pthread_attr_destroy(&attr);
    // Waiting here keeps body, and whatever it captured by reference, alive until the thread is
    // done with it.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}
