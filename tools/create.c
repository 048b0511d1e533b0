/* SPDX-License-Identifier: MIT */
/* --create: when set or set-text selects nothing, the add request that
 * makes the element, under the one parent its path's other steps select. */
#include <stdio.h>
#include <string.h>

#include "edit_private.h"

/* Works out where --create would put a missing element and builds the add request that makes it
   there. Both functions cut the last step off the request's address and select with the rest, and
   both need exactly one parent. This one appends that parent to elements and is silent otherwise,
   while edit_creation_of reports the reason and sets an exit status. */
void edit_add_creation_parent(const name_scope *scope, const edit_request *request,
                              GArray *elements)
{
    element_address *parent_address;
    const char *problem;
    GArray *parents;

    if (!tool_address_parent(request->address, &parent_address, &problem))
        return;
    parents = tool_select(scope, parent_address, NULL);
    /* The parent address shares its steps with the request's address, so it is freed here, while
       that one still exists. */
    tool_free_address(parent_address);
    if (parents->len == 1)
        g_array_append_vals(elements, parents->data, parents->len);
    g_array_free(parents, TRUE);
}

/* On success the caller gets the new request and, in *parents, the one selected parent. On failure
   both are null and *status holds the exit status: EXIT_NO_MATCH when no parent was found,
   EXIT_TROUBLE otherwise. */
edit_request *edit_creation_of(edit_session *s, const name_scope *scope, GArray **parents,
                               int *status)
{
    const edit_request *request = s->request;
    element_address *parent_address;
    const char *problem;
    edit_request *made;
    guint i;

    *parents = NULL;
    *status = EXIT_TROUBLE;
    if (!tool_address_parent(request->address, &parent_address, &problem)) {
        edit_say_where(s);
        fprintf(stderr, "no element %s, and --create cannot make one: %s; %s\n", request->target,
                problem, edit_left_as_it_was(s));
        return NULL;
    }
    *parents = tool_select(scope, parent_address, NULL);
    tool_free_address(parent_address);
    if ((*parents)->len != 1) {
        edit_say_where(s);
        if ((*parents)->len == 0)
            fprintf(stderr, "no element %s, nor the parent --create would make it in; %s\n",
                    request->target, edit_left_as_it_was(s));
        else
            fprintf(stderr,
                    "no element %s, and --create cannot choose among the %u parents its other "
                    "steps select; %s\n",
                    request->target, (*parents)->len, edit_left_as_it_was(s));
        *status = (*parents)->len == 0 ? EXIT_NO_MATCH : EXIT_TROUBLE;
        g_array_free(*parents, TRUE);
        *parents = NULL;
        return NULL;
    }
    made = g_new0(edit_request, 1);
    made->kind = EDIT_ADD;
    made->target = g_strdup(request->target);
    /* Left empty: the original tests become attributes in pairs instead of conditions. */
    made->tests = g_ptr_array_new();
    made->pairs = g_ptr_array_new_with_free_func(g_free);
    made->line = request->line;
    made->name = tool_address_new_element(request->address, made->pairs);
    for (i = 0; i < request->tests->len; i++) {
        /* An equality test supplies an attribute to write. A test for mere presence is refused,
           having no value to give, and a test for absence adds nothing. */
        const attr_test *test = g_ptr_array_index(request->tests, i);

        if (test->kind == TEST_EQUALS)
            g_ptr_array_add(made->pairs, g_strdup_printf("%s=%s", test->name, test->value));
        else if (test->kind == TEST_HAS) {
            edit_say_where(s);
            fprintf(stderr,
                    "no element %s, and --create cannot make one: --where %s gives no "
                    "value; %s\n",
                    request->target, test->name, edit_left_as_it_was(s));
            edit_request_free(made);
            g_array_free(*parents, TRUE);
            *parents = NULL;
            return NULL;
        }
    }
    if (request->kind == EDIT_SET) {
        /* the value set stands in for a test's value of the same attribute */
        for (i = made->pairs->len; i-- > 0;) {
            /* Running from the end keeps the indexes still to come valid after a removal. The
               check for '=' makes the whole name match: for id, the pair id=1 goes but idx=1
               stays. */
            const char *pair = g_ptr_array_index(made->pairs, i);
            gsize length = strlen(request->attr);

            if (strncmp(pair, request->attr, length) == 0 && pair[length] == '=')
                g_ptr_array_remove_index(made->pairs, i);
        }
        /* Added after the removal, so the new value is not itself taken out. */
        g_ptr_array_add(made->pairs, g_strdup_printf("%s=%s", request->attr, request->value));
    } else
        made->text = g_strdup(request->value);
    *status = TOOL_CARRY_ON;
    return made;
}
