/* SPDX-License-Identifier: MIT */
/* The edits: set, set-text, rm and add. The library finds the elements;
 * each edit then changes the library's tree (the document it should give)
 * and, as splices, only the bytes it must in the document's text, which
 * the next edit starts from. The result is put out only when it reads
 * back as that tree. Locating, add's placement, --create and the read-back
 * are in files of their own beside this one (edit_private.h). */
#include "edit.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "base/xml_facts.h"
#include "edit_private.h"
#include "rewrite.h"
#include "splice.h"
#include "string_table.h"
#include "xml_name.h"

/* Takes over tests, and a null tests becomes an empty array, so later code can read its length
   unchecked. target is copied. When the address does not parse, the whole request is freed, tests
   included, and null is returned, so the caller must not free tests after a failure either. The
   zeroed allocation leaves the fields not yet filled as null, which edit_request_free needs to
   release a half-built request. */
edit_request *edit_request_new(edit_kind kind, const char *target, GPtrArray *tests, gboolean all,
                               gboolean no_ns)
{
    edit_request *request = g_new0(edit_request, 1);

    request->kind = kind;
    request->target = g_strdup(target);
    request->tests = tests != NULL ? tests : g_ptr_array_new_with_free_func(tool_free_test);
    request->all = all;
    request->pairs = g_ptr_array_new_with_free_func(g_free);
    request->address = tool_parse_address(target, no_ns);
    if (request->address == NULL) {
        edit_request_free(request);
        return NULL;
    }
    return request;
}

/* Takes a gpointer so that it can also serve as an array's free function. Null is accepted:
   make_request passes its made request here whether or not one was made. */
void edit_request_free(gpointer data)
{
    edit_request *request = data;

    if (request == NULL)
        return;
    g_free(request->target);
    tool_free_address(request->address);
    tool_free_address(request->beside);
    g_free(request->beside_step);
    g_ptr_array_free(request->tests, TRUE);
    g_free(request->attr);
    g_free(request->value);
    g_free(request->name);
    g_ptr_array_free(request->pairs, TRUE);
    g_free(request->text);
    g_free(request);
}

/* Copies what the placement needs from the options, and parses a child step only for an add that
   is to stand beside something. For other kinds beside stays null, which make_request reads as no
   placement. False means that the step did not parse. */
gboolean edit_request_take_options(edit_request *request, const tool_options *options,
                                   gboolean no_ns)
{
    const char *beside = options->before != NULL ? options->before : options->after;

    request->create = options->create;
    request->first = options->first;
    request->after = options->after != NULL;
    if (request->kind != EDIT_ADD || (beside == NULL && !options->first))
        return TRUE;
    /* With first alone the step is "*[1]", the first child element, and after is false, so the new
       element goes in front of that child and becomes the first one. */
    request->beside_step = g_strdup(beside != NULL ? beside : "*[1]");
    request->beside = tool_parse_child(request->beside_step, no_ns);
    return request->beside != NULL;
}

const char *edit_left_as_it_was(const edit_session *s)
{
    return s->destination->in_place ? "file left as it was" : "nothing written";
}

void edit_say_where_at(const edit_session *s, unsigned long line)
{
    fputs("tagtree: ", stderr);
    if (s->request != NULL && s->request->line != 0)
        fprintf(stderr, "%s:%lu: ", s->script, s->request->line);
    if (line != 0)
        fprintf(stderr, "%s:%lu: ", s->label, line);
    else
        fprintf(stderr, "%s: ", s->label);
}

void edit_say_where(const edit_session *s)
{
    edit_say_where_at(s, 0);
}

name_scope edit_scope_of(const edit_session *s)
{
    /* The tree's elements are numbered as the table's while no element was
     * added or removed after it was read. */
    gboolean indexed = s->rewrite == NULL || !s->ns_moved;
    /* While edits are spliced, the scope claims that the numbers agree without looking further.
       That holds only because make_request has the waiting splices made when the numbers have gone
       apart, before it asks for a scope. Once a rewritten document has been reshaped the claim is
       dropped for good, as ns_moved is not cleared again. */
    name_scope scope = {s->root, s->ns, indexed, s->options->no_ns, NULL, 0};

    /* Texts are compared in the bytes until the document is rewritten
     * whole; make_request makes the waiting splices first, so that the
     * bytes hold what the tree holds. */
    if (s->rewrite == NULL) {
        scope.text = s->text;
        scope.length = s->length;
    }

    return scope;
}

/* Says why the edit of node (at line, when known) is refused; exit 2. */
static int refuse(edit_session *s, tagtree_node *node, const element_record *record,
                  const char *format, ...) G_GNUC_PRINTF(4, 5);

static int refuse(edit_session *s, tagtree_node *node, const element_record *record,
                  const char *format, ...)
{
    name_scope scope = edit_scope_of(s);
    char *path = tool_node_path(&scope, node);
    va_list arguments;

    /* A record's line counts lines in the present text. After splices have been made that text is
       no longer what the user has on disk, so the line is given only while the text is still the
       buffer that was read. */
    edit_say_where_at(
        s, record != NULL && record->found && s->text == s->original.bytes ? record->line : 0);
    fprintf(stderr, "%s: ", path);
    va_start(arguments, format);
    vfprintf(stderr, format, arguments);
    va_end(arguments);
    fprintf(stderr, "; %s\n", edit_left_as_it_was(s));
    g_free(path);
    return EXIT_TROUBLE;
}

/* Before a rewritten document is first reshaped: the number each element
 * has in the declarations' table, which is its place in the depth walk,
 * so that a new element's names still resolve where it is put. */
static void note_read_numbers(edit_session *s)
{
    GList *all, *cell;
    guint number = 0;

    /* Done once only: a second walk after an add would number the new elements too and shift those
       behind them, and the numbers would no longer fit the table. In plain mode there is no table,
       and nothing to note. */
    if (s->ns == NULL || s->read_numbers != NULL)
        return;
    s->read_numbers = g_hash_table_new(NULL, NULL);
    all = tagtree_get_all_tags(s->root);
    /* Numbers are stored from 1, since a lookup that gives null must mean an element that was not
       read. namespace_at takes the 1 off again: the root is stored as 1 and looked up in the table
       as 0. The keys are the nodes' addresses, so a removed node must not be freed while the map
       is in use. */
    for (cell = all; cell != NULL; cell = cell->next)
        g_hash_table_insert(s->read_numbers, cell->data, GUINT_TO_POINTER(++number));
    g_list_free(all);
}

/* Asks whether the run may go over from splices to writing the whole tree. True lets the caller go
   on with the tree alone. From then on the tests of s->rewrite skip every splice in this file, and
   those already gathered are freed unmade, as the tree holds their changes too. */
gboolean edit_rewrite_whole(edit_session *s, tagtree_node *node, const element_record *record,
                            const char *reason)
{
    if (!s->options->rewrite) {
        refuse(s, node, record,
               "cannot edit in place, as %s (--rewrite writes the whole document in the "
               "library's layout instead)",
               reason);
        return FALSE;
    }
    /* Only the first reason is kept, and by its pointer: tool_run_edits prints it after the
       commit, so it must be a string that lives until then. The numbers are noted here as well,
       because the request that causes the switch may itself go on to reshape the tree. */
    if (s->rewrite == NULL) {
        s->rewrite = reason;
        note_read_numbers(s);
    }
    return TRUE;
}

static gboolean is_declaration(const char *name)
{
    return strcmp(name, "xmlns") == 0 || strncmp(name, "xmlns:", 6) == 0;
}

/* The library's name for attribute attr as the user gave it on the element
 * (uri*local, {uri}local or prefix:local namespace-aware, the name as
 * written in plain mode) and the name to write for it (null when no
 * prefix stands for its namespace there); false after saying why when
 * there is none. */
static gboolean attribute_names(edit_session *s, const selected *element,
                                const element_record *record, const char *attr, char **tree_name,
                                char **written)
{
    /* Two names come out of one: tree_name is what the library's tree is asked for, and written is
       what goes into the bytes. Both are still null whenever false is returned, so a caller may
       free them or leave them alone. */
    name_scope scope = edit_scope_of(s);
    const char *separator = s->options->no_ns ? NULL : strrchr(attr, TAGTREE_NAMESPACE_SEPARATOR);
    const char *local = separator != NULL ? separator + 1 : attr;
    const char *reason, *colon;

    *tree_name = *written = NULL;
    /* The name rules apply to the part behind the namespace only: "{urn:a}id" is checked as "id".
       Checking the whole would refuse the characters of the namespace itself. */
    if (!s->options->no_ns && attr[0] == '{' && strchr(attr, '}') != NULL)
        local = strchr(attr, '}') + 1;
    reason = bad_name_reason(local, !s->options->no_ns);
    /* local differs from attr only when the namespace was spelled out in front of it. A colon left
       in local would then add a prefix to a name that already has its namespace. */
    if (reason == NULL && local != attr && strchr(local, ':') != NULL)
        reason = "holds a colon in its local name";
    if (reason != NULL) {
        refuse(s, element->node, record, "attribute name '%s' %s", attr, reason);
        return FALSE;
    }
    if (!s->options->no_ns && is_declaration(attr)) {
        refuse(s, element->node, record,
               "%s is a namespace declaration, not an attribute, when read namespace-aware "
               "(--no-ns edits it)",
               attr);
        return FALSE;
    }
    *tree_name = tool_attribute_tree_name(&scope, element->index, attr);
    if (*tree_name == NULL) {
        refuse(s, element->node, record, "the prefix of %s is not declared there", attr);
        return FALSE;
    }
    separator = s->options->no_ns ? NULL : strrchr(*tree_name, TAGTREE_NAMESPACE_SEPARATOR);
    colon = strchr(attr, ':');
    if (separator == NULL) {
        *written = g_strdup(attr);
    } else if (local == attr + (colon != NULL ? colon - attr + 1 : 0) && colon != NULL &&
               attr[0] != '{' && strrchr(attr, TAGTREE_NAMESPACE_SEPARATOR) == NULL) {
        *written = g_strdup(attr); /* prefix:local as given */
    } else if (s->ns != NULL && s->rewrite == NULL) {
        char *uri = g_strndup(*tree_name, (gsize)(separator - *tree_name));
        const char *prefix = ns_prefix_for(s->ns, element->index, uri);

        /* When no prefix is found, written stays null and this is still a success. An attribute
           already in the tag keeps its written name and needs none, so it is left to the callers
           to refuse where a new one would have to be written. */
        if (prefix != NULL)
            *written = g_strdup_printf("%s:%s", prefix, separator + 1);
        g_free(uri);
    }
    return TRUE;
}

/* The library's name for an attribute written raw on the element, or null
 * for a namespace declaration or an undeclared prefix. */
static char *raw_tree_name(edit_session *s, guint index, const char *raw, gsize length)
{
    /* Turns a name as spelled in the bytes into the library's form, so that the two can be
       compared. With x bound to urn:a, the raw name x:id has length 4 and its colon at 1, which
       leaves 4 - 1 - 1 = 2 bytes, "id", to follow the namespace and the separator. */
    const char *colon = memchr(raw, ':', length);
    const char *uri;
    char *prefix;

    if (s->options->no_ns)
        return g_strndup(raw, length);
    if ((length == 5 && memcmp(raw, "xmlns", 5) == 0) ||
        (colon != NULL && colon - raw == 5 && memcmp(raw, "xmlns", 5) == 0))
        return NULL;
    /* An attribute without a prefix is in no namespace: a default namespace does not apply to
       attributes. The bare name is therefore the full name. */
    if (colon == NULL)
        return g_strndup(raw, length);
    prefix = g_strndup(raw, (gsize)(colon - raw));
    /* The prefix xml is bound by the namespaces standard without any declaration, so it is
       answered here and not looked up among the declared ones. */
    uri = strcmp(prefix, "xml") == 0 ? TAGTREE_XML_NAMESPACE : ns_lookup(s->ns, index, prefix);
    g_free(prefix);
    if (uri == NULL)
        return NULL;
    return g_strdup_printf("%s%c%.*s", uri, TAGTREE_NAMESPACE_SEPARATOR,
                           (int)(length - (gsize)(colon - raw) - 1), colon + 1);
}

/* The written attribute of the start tag that the library names tree_name. */
static const raw_attribute *find_raw(edit_session *s, const start_tag *tag, guint index,
                                     const char *tree_name)
{
    guint i;

    /* Names are compared in the library's form, so an attribute is found whichever of several
       prefixes for the same namespace the document uses. Declarations give a null name and do not
       match. The result points into the tag's own array and is good only until clear_start_tag. */
    for (i = 0; i < tag->attributes->len; i++) {
        const raw_attribute *raw = &g_array_index(tag->attributes, raw_attribute, i);
        char *name =
            raw_tree_name(s, index, s->text + raw->name_start, raw->name_end - raw->name_start);
        gboolean same = name != NULL && strcmp(name, tree_name) == 0;

        g_free(name);
        if (same)
            return raw;
    }
    return NULL;
}

/* The splice for set or rm of one attribute. */
static int splice_attribute(edit_session *s, const selected *element, const element_record *record,
                            const char *tree_name, const char *written)
{
    const edit_request *request = s->request;
    const raw_attribute *raw;
    start_tag tag;
    int status = TOOL_CARRY_ON;

    if (!read_start_tag(s->text, &record->span, &tag)) {
        clear_start_tag(&tag);
        return refuse(s, element->node, record, "its start tag cannot be read");
    }
    /* From here the tag decides, not the user's spelling: an attribute that is already written is
       changed or cut where it stands, and written matters only when it has to be added. */
    raw = find_raw(s, &tag, element->index, tree_name);
    if (request->kind == EDIT_RM) {
        /* value_end is the place of the closing quote, hence the + 1. In <a x="1" y="2"> the value
           of x ends at 7; with its lead at 2 the splice takes 7 + 1 - 2 = 6 bytes and leaves <a
           y="2">. */
        if (raw != NULL)
            add_splice(s->splices, raw->lead, raw->value_end + 1 - raw->lead, g_strdup(""));
    } else if (raw != NULL) {
        /* Only the bytes between the quotes are replaced. The quotes stay, so the value is escaped
           for the kind of quote that is there: one that holds a double quote must not end a
           double-quoted attribute early. */
        add_splice(s->splices, raw->value_start, raw->value_end - raw->value_start,
                   escape_for_attribute(request->value, raw->quote));
    } else if (written == NULL) {
        status = refuse(s, element->node, record,
                        "no prefix is declared there for the namespace of %s", request->attr);
    } else {
        guint n = tag.attributes->len;
        /* A new attribute takes the quote of the last one in the tag, to match the document's
           style, and the double quote when the tag has none. */
        char quote = n > 0 ? g_array_index(tag.attributes, raw_attribute, n - 1).quote : '"';
        char *escaped = escape_for_attribute(request->value, quote);

        /* Nothing is replaced, as the length is 0. The text brings its own leading space, which
           parts it from the name or the attribute before it. */
        add_splice(s->splices, tag.tail, 0,
                   g_strdup_printf(" %s=%c%s%c", written, quote, escaped, quote));
        g_free(escaped);
    }
    clear_start_tag(&tag);
    return status;
}

static int edit_attribute(edit_session *s, const selected *element, const element_record *record)
{
    const edit_request *request = s->request;
    char *tree_name, *written;
    gboolean found;
    int status = TOOL_CARRY_ON;

    if (!attribute_names(s, element, record, request->attr, &tree_name, &written))
        return EXIT_TROUBLE;
    found = tagtree_get_attribute(element->node, tree_name) != NULL;
    /* The splice comes before the change to the tree, so that a refusal leaves this element's node
       as it was. Removing an attribute the element does not have does neither and is not counted,
       which is how make_request learns that no match had it. */
    if (s->rewrite == NULL && (request->kind == EDIT_SET || found))
        status = splice_attribute(s, element, record, tree_name, written);
    if (status == TOOL_CARRY_ON && (request->kind == EDIT_SET || found)) {
        if (request->kind == EDIT_SET)
            tagtree_add_attribute(element->node, tree_name, request->value);
        else
            tagtree_remove_attribute(element->node, tree_name);
        /* Elements whose attributes were changed are gathered over the whole run and handed to
           tree_print_take when the result is checked. */
        g_hash_table_add(s->watched, element->node);
        s->edits++;
    }
    g_free(tree_name);
    g_free(written);
    return status;
}

/* The element's name as the bytes spell it, prefix included. An end tag has to repeat exactly
   that, and the tree's local name would lack the prefix. The caller frees it. */
char *edit_written_name(const edit_session *s, const element_record *record)
{
    start_tag tag;
    char *name;

    read_start_tag(s->text, &record->span, &tag);
    name = g_strndup(s->text + tag.qname_start, tag.qname_end - tag.qname_start);
    clear_start_tag(&tag);
    return name;
}

static int edit_text(edit_session *s, const selected *element, const element_record *record)
{
    tagtree_node *node = element->node;
    char *escaped = escape_for_text(s->request->value), *stored;
    const char *reason = NULL;

    /* stored is the new text as the parser gives it back. The tree gets that and not the value as
       typed, because the result is later read by the same parser and has to match the tree. */
    if (!text_as_read(escaped, s->options->no_ns, s->watch, &stored)) {
        g_free(escaped);
        return refuse(s, node, record, "the text does not read as XML character content");
    }
    if (s->rewrite != NULL) {
        /* written whole */
    } else if (node->children != NULL) {
        reason = "it has child elements, around which its text is split";
    } else if (record->span.end_length == 0) {
        char *name = edit_written_name(s, record);

        /* An end_length of 0 marks an empty-element tag, which has no content to replace. Its last
           two bytes, "/>", give way to the text and an end tag. For <a/> at 10 the splice is at 10
           + 4 - 2 = 12, length 2, and "hi" gives <a>hi</a>. */
        add_splice(s->splices, record->span.start + record->span.start_length - 2, 2,
                   g_strdup_printf(">%s</%s>", escaped, name));
        g_free(name);
    } else if (record->holds_markup) {
        reason = "its content holds a comment or processing instruction";
    } else {
        gsize content = record->span.start + record->span.start_length;

        /* Replaces all between the tags; span.end is where the end tag starts. For <a>old</a> at
           10 the content starts at 13 and ends at 16, so 3 bytes go. This would also take child
           elements, comments and processing instructions with it, which is why those cases are
           turned away above. */
        add_splice(s->splices, content, record->span.end - content, g_strdup(escaped));
    }
    g_free(escaped);
    /* A reason means that no splice was made. Either the whole document is going to be written,
       and changing the tree is enough, or the edit is refused before the tree is touched. */
    if (reason != NULL && !edit_rewrite_whole(s, node, record, reason)) {
        g_free(stored);
        return EXIT_TROUBLE;
    }
    tagtree_set_text(node, stored);
    s->edits++;
    g_free(stored);
    return TOOL_CARRY_ON;
}

static int remove_element(edit_session *s, const selected *element, const element_record *record)
{
    tagtree_node *node = element->node, *up;

    if (node->parent == NULL)
        return refuse(s, node, record, "the root element cannot be removed");
    /* An element inside one that this request already removes needs no splice of its own, and a
       second one would overlap the first. The parent links can still be followed because removed
       elements are only marked during the loop and unlinked after it. This counts on an ancestor
       being met before its descendants. */
    for (up = node->parent; up != NULL; up = up->parent)
        if (g_hash_table_contains(s->removed, up))
            return TOOL_CARRY_ON; /* goes with an ancestor */
    if (s->rewrite == NULL) {
        gsize from = record->span.start, to = element_end(&record->span);

        /* May move both ends, so the length is worked out only afterwards. */
        line_of_its_own(s->text, s->length, &from, &to);
        add_splice(s->splices, from, to - from, g_strdup(""));
    }
    /* Marked only. The matches and records of the request still refer to the tree, so make_request
       unlinks the marked elements when its loop is done. */
    g_hash_table_add(s->removed, node);
    /* Where the parent has text of its own, the pieces on either side of the element meet once it
       is gone. Such parents are noted for tree_print_take. */
    if (node->parent->text != NULL && node->parent->text[0] != '\0')
        g_hash_table_add(s->rejoined, node->parent);
    s->edits++;
    return TOOL_CARRY_ON;
}

/* The new element as text and as a node, its names read on the parent;
 * null after saying why. */
/* The namespace prefix (null: the default) stands for on parent, a new
 * element's parent: as the declarations were read while the tree's
 * numbers meet them, and once it was reshaped, as they were read on the
 * nearest element that was read. */
static const char *namespace_at(const edit_session *s, const name_scope *scope,
                                const selected *parent, const char *prefix)
{
    const tagtree_node *up;

    if (scope->indexed || s->read_numbers == NULL)
        return tool_prefix_namespace(scope, parent->index, prefix);
    /* An element added in this run has no number, so the search goes up to the nearest one that
       was read. The answer is the same there: read namespace-aware, new elements cannot bring
       declarations, as attribute_names refuses them. */
    for (up = parent->node; up != NULL; up = up->parent) {
        gpointer number = g_hash_table_lookup(s->read_numbers, up);

        if (number != NULL)
            return ns_lookup(s->ns, GPOINTER_TO_UINT(number) - 1, prefix);
    }
    return tool_prefix_namespace(scope, parent->index, prefix);
}

static tagtree_node *new_element(edit_session *s, const selected *parent,
                                 const element_record *record, GString *bytes)
{
    const edit_request *request = s->request;
    name_scope scope = edit_scope_of(s);
    const char *reason = bad_name_reason(request->name, !s->options->no_ns);
    const char *colon = strchr(request->name, ':'), *uri = NULL, *local = request->name;
    tool_string_table *names;
    tagtree_node *node;
    guint i;

    if (reason != NULL) {
        refuse(s, parent->node, record, "element name '%s' %s", request->name, reason);
        return NULL;
    }
    if (!s->options->no_ns) {
        /* The prefix is null for a name without a colon, which asks for the default namespace.
           Having none is fine in that case, but a prefix that stands for nothing is refused, as
           the result would not be well-formed. */
        char *prefix =
            colon != NULL ? g_strndup(request->name, (gsize)(colon - request->name)) : NULL;

        /* No default namespace is in scope on an element in none, whatever
         * the table, which may no longer number the elements, would say. */
        uri = prefix == NULL && parent->node->namespace_uri == NULL
                  ? NULL
                  : namespace_at(s, &scope, parent, prefix);
        g_free(prefix);
        if (colon != NULL && uri == NULL) {
            refuse(s, parent->node, record, "the prefix of %s is not declared there",
                   request->name);
            return NULL;
        }
        if (colon != NULL)
            local = colon + 1;
    }
    node = tagtree_create_node();
    tagtree_set_name(node, local);
    tagtree_set_namespace(node, uri);
    g_string_append_printf(bytes, "<%s", request->name);
    names = tool_string_table_new();
    for (i = 0; i < request->pairs->len; i++) {
        /* The pair is cut at its first equals sign, so "id=a=b" gives id the value "a=b". That
           there is one, and not at the very start, is what edit_request_check makes sure of; it
           has to have passed before this runs. */
        const char *pair = g_ptr_array_index(request->pairs, i), *equals = strchr(pair, '=');
        char *attr = g_strndup(pair, (gsize)(equals - pair)), *tree_name, *written, *escaped;
        gboolean named = attribute_names(s, parent, record, attr, &tree_name, &written);

        /* Looked up under the library's name, so two prefixes for one namespace with the same
           local name count as one attribute given twice, which XML forbids just as it does the
           same spelling twice. */
        if (named && tool_string_table_lookup(names, tree_name) != NULL) {
            refuse(s, parent->node, record, "attribute %s is given twice for the new element",
                   attr);
            named = FALSE;
        } else if (named && written == NULL && s->rewrite == NULL) {
            refuse(s, parent->node, record, "no prefix is declared there for the namespace of %s",
                   attr);
            named = FALSE;
        }
        g_free(attr);
        if (!named) {
            g_free(tree_name);
            g_free(written);
            tool_string_table_free(names);
            tagtree_free_tree(node);
            return NULL;
        }
        escaped = escape_for_attribute(equals + 1, '"');
        /* The tree's name is used only when the document is written whole. The bytes built here
           are then thrown away by add_element, so that name does not reach the output. */
        g_string_append_printf(bytes, " %s=\"%s\"", written != NULL ? written : tree_name, escaped);
        tagtree_add_attribute(node, tree_name, equals + 1);
        *tool_string_table_insert(names, tree_name) = GINT_TO_POINTER(TRUE);
        g_free(tree_name);
        g_free(escaped);
        g_free(written);
    }
    tool_string_table_free(names);
    if (request->text != NULL) {
        char *escaped = escape_for_text(request->text), *stored;

        if (!text_as_read(escaped, s->options->no_ns, s->watch, &stored)) {
            g_free(escaped);
            tagtree_free_tree(node);
            refuse(s, parent->node, record, "the text does not read as XML character content");
            return NULL;
        }
        g_string_append_printf(bytes, ">%s</%s>", escaped, request->name);
        tagtree_set_text(node, stored);
        g_free(escaped);
        g_free(stored);
    } else {
        g_string_append(bytes, "/>");
    }
    return node;
}

/* Adds the new child at the end of parent, or beside the child given (with
 * its record). */
static int add_element(edit_session *s, const selected *parent, const element_record *record,
                       const selected *beside, const element_record *beside_record)
{
    GString *bytes = g_string_new(NULL);
    tagtree_node *node = new_element(s, parent, record, bytes);
    /* An entry whose node is null stands for a parent without the child asked for. The new element
       then goes to the end, as if no place had been given. */
    gboolean placed = beside != NULL && beside->node != NULL;

    if (node == NULL) {
        g_string_free(bytes, TRUE);
        return EXIT_TROUBLE;
    }
    /* A last child that comes from an entity reference leaves no place in the text to write after
       it. If the rewrite is allowed, s->rewrite is set by this very call, and both splice branches
       below are passed over. */
    if (s->rewrite == NULL && !placed && record->has_child && !record->last_child_fits &&
        !edit_rewrite_whole(s, parent->node, record,
                            "its last child comes from an entity reference")) {
        g_string_free(bytes, TRUE);
        tagtree_free_tree(node);
        return EXIT_TROUBLE;
    }
    if (s->rewrite == NULL && placed)
        edit_splice_beside(s, beside_record, bytes->str, s->request->after);
    else if (s->rewrite == NULL)
        edit_splice_new_child(
            s, record, parent->node->text != NULL && parent->node->text[0] != '\0', bytes->str);
    g_string_free(bytes, TRUE);
    /* The library's call adds the child to the parent, and edit_move_child then takes it to its
       place beside the other, so that the tree has the same order as the spliced text. */
    tagtree_add_child(parent->node, node);
    if (placed)
        edit_move_child(parent->node, node, beside->node, s->request->after);
    s->edits++;
    return TOOL_CARRY_ON;
}

/* Checks what can be checked from the request alone, without a document: the values, the new text
   and the form of each pair. where goes into the message after the program's name. TOOL_CARRY_ON
   means that nothing was wrong. Removals carry no value and pass. */
int edit_request_check(const edit_request *request, const char *where)
{
    const char *reason;
    guint i;

    if ((request->kind == EDIT_SET || request->kind == EDIT_SET_TEXT) &&
        (reason = bad_value_reason(request->value)) != NULL) {
        if (request->kind == EDIT_SET)
            fprintf(stderr, "tagtree: %sthe new value %s (attribute %s of %s)\n", where, reason,
                    request->attr, request->target);
        else
            fprintf(stderr, "tagtree: %sthe new text %s (text of %s)\n", where, reason,
                    request->target);
        return EXIT_TROUBLE;
    }
    if (request->kind != EDIT_ADD)
        return TOOL_CARRY_ON;
    for (i = 0; i < request->pairs->len; i++) {
        const char *pair = g_ptr_array_index(request->pairs, i), *equals = strchr(pair, '=');

        /* Refuses "id", which has no equals sign, and "=1", which has no name before it. */
        if (equals == NULL || equals == pair)
            return tool_usage_error("%sadd: '%s' is not ATTR=VALUE", where, pair);
        if ((reason = bad_value_reason(equals + 1)) != NULL) {
            fprintf(stderr, "tagtree: %sthe value in '%s' %s (new element %s in %s)\n", where, pair,
                    reason, request->name, request->target);
            return EXIT_TROUBLE;
        }
    }
    if (request->text != NULL && (reason = bad_value_reason(request->text)) != NULL) {
        fprintf(stderr, "tagtree: %sthe new text %s (new element %s in %s)\n", where, reason,
                request->name, request->target);
        return EXIT_TROUBLE;
    }
    return TOOL_CARRY_ON;
}

/* Puts the request's splices in order; false after saying that two of
 * them overlap. */
static gboolean order_splices(edit_session *s)
{
    if (sort_splices(s->splices))
        return TRUE;
    edit_say_where(s);
    fprintf(stderr, "the edits of %s overlap; %s\n", s->request->target, edit_left_as_it_was(s));
    return FALSE;
}

/* Makes the request on the tree and its splices on the text. The splices
 * wait (in pending) until the tree has given way to its print, so that
 * the tree, the text read and the edited text never stand all three side
 * by side, and the text is copied once whatever the number of requests. */
static int make_request(edit_session *s, const edit_request *request)
{
    name_scope scope;
    GArray *matches, *records = NULL, *besides = NULL, *located;
    const edit_request *asked = request;
    edit_request *made = NULL;
    int status = TOOL_CARRY_ON;
    guint i;

    s->request = request;
    /* Counted afresh for each request, so that one which changes nothing is noticed even when
       earlier ones did change something. */
    s->edits = 0;
    if (s->rewrite != NULL && !s->ns_moved &&
        (request->kind == EDIT_ADD || request->kind == EDIT_RM))
        note_read_numbers(s);
    /* Waiting splices are in the tree but not in the text. They are made now if this request
       compares texts, which is done in the bytes, or if elements are no longer numbered alike in
       both. Otherwise they go on waiting, which saves a copy of the text. */
    if (s->rewrite == NULL && (edit_numbers_apart(s) || edit_reads_texts(request)) &&
        !edit_make_pending(s))
        return EXIT_TROUBLE;
    /* The table is built when first needed and again whenever it is gone. The document has already
       parsed once as it was read, so a failure here is put down to the edits. */
    if (!s->options->no_ns && s->rewrite == NULL && s->ns == NULL) {
        s->ns = ns_table_build(s->text, s->length);
        if (s->ns == NULL) {
            edit_say_where(s);
            fprintf(stderr, "the edited document would not be well-formed; %s\n",
                    edit_left_as_it_was(s));
            return EXIT_TROUBLE;
        }
    }
    scope = edit_scope_of(s);
    matches = tool_select(&scope, request->address, request->tests);
    if (matches->len > 1 && !request->all)
        g_array_set_size(matches, 1);
    /* Nothing matched, but the element may be created. edit_creation_of gives a request of its own
       and a new list of matches for it, and the rest of the function carries that out instead.
       asked keeps the user's request, to be put back at the end. */
    if (matches->len == 0 && request->create) {
        g_array_free(matches, TRUE);
        made = edit_creation_of(s, &scope, &matches, &status);
        if (made == NULL)
            return status;
        s->request = request = made;
    }
    if (matches->len == 0) {
        char *tests = tool_tests_phrase(request->tests);

        edit_say_where(s);
        fprintf(stderr, "no element %s%s; %s\n", request->target, tests, edit_left_as_it_was(s));
        g_free(tests);
        g_array_free(matches, TRUE);
        return EXIT_NO_MATCH;
    }
    located = matches;
    if (request->kind == EDIT_ADD && request->beside != NULL) {
        /* One entry for each match, in the same order: entry i is the child that the new element
           of match i goes beside. */
        besides = edit_children_beside(s, &scope, matches, &status);
        if (besides == NULL) {
            g_array_free(matches, TRUE);
            s->request = asked;
            edit_request_free(made);
            return status;
        }
        /* Parents and children are merged into one list so that a single edit_locate finds the
           places of both. The records then no longer run in step with matches, and the loop has to
           look them up by element index. */
        located = edit_with_children(matches, besides);
    }
    records = edit_locate(s, located, besides);
    if (records == NULL) {
        if (located != matches)
            g_array_free(located, TRUE);
        if (besides != NULL)
            g_array_free(besides, TRUE);
        g_array_free(matches, TRUE);
        s->request = asked;
        edit_request_free(made);
        return EXIT_TROUBLE;
    }
    s->splices = g_array_new(FALSE, FALSE, sizeof(splice));
    s->removed = g_hash_table_new(NULL, NULL);
    /* Stops at the first edit that fails. The tree may be half changed by then, which does no
       harm: tool_run_edits puts nothing out unless every request has carried on. */
    for (i = 0; i < matches->len && status == TOOL_CARRY_ON; i++) {
        const selected *element = &g_array_index(matches, selected, i);
        const element_record *record = located == matches
                                           ? &g_array_index(records, element_record, i)
                                           : tool_record_of(records, element->index);
        const selected *beside = besides != NULL ? &g_array_index(besides, selected, i) : NULL;

        switch (request->kind) {
        case EDIT_SET:
            status = edit_attribute(s, element, record);
            break;
        case EDIT_SET_TEXT:
            status = edit_text(s, element, record);
            break;
        case EDIT_RM:
            status = request->attr != NULL ? edit_attribute(s, element, record)
                                           : remove_element(s, element, record);
            break;
        case EDIT_ADD:
            status = add_element(s, element, record, beside,
                                 beside != NULL && beside->node != NULL
                                     ? tool_record_of(records, beside->index)
                                     : NULL);
            break;
        }
    }
    /* Only the removal of an attribute can get here with no edits, as the other kinds count one or
       are refused on their first match. That is why the message can name the attribute. */
    if (status == TOOL_CARRY_ON && s->edits == 0) {
        edit_say_where(s);
        fprintf(stderr, "no element %s has attribute %s; %s\n", request->target, request->attr,
                edit_left_as_it_was(s));
        status = EXIT_NO_MATCH;
    }
    if (status == TOOL_CARRY_ON) {
        GHashTableIter iter;
        gpointer node;

        if (s->rewrite == NULL && !order_splices(s)) {
            status = EXIT_TROUBLE;
        } else if (s->rewrite == NULL) {
            /* Has to come before the handover, which empties the list. Emptying it also keeps
               free_splices below from freeing strings that pending now owns. */
            lookahead_note_changes(s->ahead, s->splices);
            g_array_append_vals(s->pending, s->splices->data, s->splices->len);
            g_array_set_size(s->splices, 0); /* their bytes are pending's now */
        }
        /* Kept until the tree goes, so that no new element takes the
         * place, and so the record, of one located ahead. */
        g_hash_table_iter_init(&iter, s->removed);
        while (g_hash_table_iter_next(&iter, &node, NULL)) {
            tagtree_unlink_node(node);
            g_ptr_array_add(s->unlinked, node);
        }
        /* Removing an attribute leaves removed empty and does not count as reshaping: the elements
           and their numbers stay as they were. */
        if (request->kind == EDIT_ADD || g_hash_table_size(s->removed) > 0) {
            s->reshaped = TRUE;
            if (s->rewrite != NULL)
                s->ns_moved = TRUE;
        }
    }
    g_hash_table_destroy(s->removed);
    if (s->splices != NULL)
        free_splices(s->splices);
    s->splices = NULL;
    tool_free_records(records);
    if (located != matches)
        g_array_free(located, TRUE);
    if (besides != NULL)
        g_array_free(besides, TRUE);
    g_array_free(matches, TRUE);
    /* Put back before made is freed, because s->request may point at it and later messages read
       the request. */
    s->request = asked;
    edit_request_free(made);
    return status;
}

/* The result, checked; null after saying why it cannot be put out. */
static char *result_of(edit_session *s, gsize *length)
{
    tree_print *print;
    char *result = NULL;

    /* The whole text has to be made while the tree still stands, as the tree is released further
       down. The spliced text needs no tree and is made after that. */
    if (s->rewrite != NULL) {
        if (!tool_layout_fits(s->root, s->label, edit_left_as_it_was(s)))
            return NULL;
        result = tagtree_get_xml(s->root);
        if (result == NULL)
            return NULL; /* the serializer has logged why */
        *length = strlen(result);
    }
    /* The tree gives way to its print before the last splices are made and
     * the result is read back, so that two trees never stand side by side,
     * nor the tree beside both texts. */
    print = tree_print_take(s->root, s->rewrite != NULL, s->options->no_ns, s->watch, s->watched,
                            s->rejoined);
    tagtree_free_tree(s->root);
    s->root = NULL;
    /* Frees the removed elements, which were kept this long only so that their addresses would not
       be used again. */
    g_ptr_array_set_size(s->unlinked, 0);
    if (s->rewrite == NULL) {
        if (!edit_make_pending(s)) {
            tree_print_free(print);
            return NULL;
        }
        result = s->text;
        *length = s->length;
        /* The text now belongs to the result. Leaving it in s as well would have tool_run_edits
           free it twice. */
        s->text = NULL;
    }
    /* The same buffer means that no splice was made. Otherwise the bytes decide: setting x="1" to
       1 again is an edit, but not a change. This and the test below read the original, so they
       must come before it is let go. */
    s->changed = result != s->original.bytes &&
                 (*length != s->original.length || memcmp(result, s->original.bytes, *length) != 0);
    if (s->options->no_ns)
        s->original_reads_ns = tool_reads_namespace_aware(s->original.bytes, s->original.length);
    if (!s->options->dry_run && result != s->original.bytes) {
        /* Only a diff needs the bytes read; the read-back is the peak. */
        if (s->text == s->original.bytes)
            s->text = NULL;
        tool_forget_original(s->destination, &s->original);
        s->original_released = TRUE;
    }
    if (!edit_reads_back(s, result, *length, print)) {
        /* When nothing was spliced the result is the input's own buffer, which is released with
           the input and not here. */
        if (result != s->original.bytes)
            g_free(result);
        result = NULL;
    }
    tree_print_free(print);
    return result;
}

int tool_run_edits(const char *path, GPtrArray *requests, const char *script,
                   const tool_options *options, log_watch *watch)
{
    edit_session s;
    edit_destination destination;
    char *result = NULL;
    gsize length = 0;
    int status;
    guint i;

    /* Zeroed so that whatever has not been built yet is null, both for the tests on the way and
       for the cleanup at the end, which is the same however far the run got. */
    memset(&s, 0, sizeof s);
    s.path = path;
    s.label = tool_input_label(path);
    s.script = script;
    s.options = options;
    s.watch = watch;
    status = tool_open_edit(path, options, &destination, &s.original);
    if (status != TOOL_CARRY_ON)
        return status;
    s.destination = &destination;
    s.text = s.original.bytes;
    s.length = s.original.length;
    s.changes = g_array_new(FALSE, FALSE, sizeof(changed_region));
    s.watched = g_hash_table_new(NULL, NULL);
    s.pending = g_array_new(FALSE, FALSE, sizeof(splice));
    s.requests = requests;
    s.ahead = lookahead_new();
    s.unlinked = g_ptr_array_new_with_free_func((GDestroyNotify)tagtree_free_tree);
    s.rejoined = g_hash_table_new(NULL, NULL);
    s.root = tool_parse_input(&s.original, options->no_ns, watch);
    status = s.root != NULL ? TOOL_CARRY_ON : EXIT_TROUBLE;
    /* The requests run in order on one tree, each seeing what those before it did. The first that
       fails ends the run, and nothing is put out for any of them. */
    for (i = 0; i < requests->len && status == TOOL_CARRY_ON; i++) {
        s.current = i;
        status = make_request(&s, g_ptr_array_index(requests, i));
    }
    if (status == TOOL_CARRY_ON && s.rewrite != NULL) {
        /* Worked out before result_of, which frees the tree and may let go of the bytes read; both
           are needed here. */
        char *losses = tool_rewrite_losses(&s.original, options->no_ns, s.root, watch);

        result = result_of(&s, &length);
        if (result != NULL) {
            /* Null in place of the changed regions: they come from splices, and a document written
               whole was not made from any. */
            status = tool_commit_edit(&destination, &s.original, result, length, NULL, options);
            if (status == EXIT_DONE)
                fprintf(stderr, "tagtree: %s: rewritten whole in the library's layout, as %s: %s\n",
                        s.label, s.rewrite, losses);
        }
        g_free(losses);
    } else if (status == TOOL_CARRY_ON) {
        result = result_of(&s, &length);
        if (result != NULL)
            status =
                tool_commit_edit(&destination, &s.original, result, length, s.changes, options);
    }
    /* Still carrying on here means that result_of gave no result, having already said why, so no
       commit set a status. */
    if (status == TOOL_CARRY_ON)
        status = EXIT_TROUBLE;
    /* Only a run that succeeded can be reported as unchanged; an error keeps its own status. */
    if (status == EXIT_DONE && options->changed_status && !s.changed)
        status = EXIT_UNCHANGED;
    if (result != s.original.bytes)
        g_free(result);
    if (s.text != s.original.bytes)
        g_free(s.text);
    g_ptr_array_free(s.unlinked, TRUE);
    tagtree_free_tree(s.root);
    ns_table_free(s.ns);
    /* Splices are still waiting when the run stopped early or went over to a rewrite, and their
       strings are freed with them. */
    free_splices(s.pending);
    lookahead_free(s.ahead);
    tool_clear_facts(&s.facts);
    g_array_free(s.changes, TRUE);
    g_hash_table_destroy(s.watched);
    g_hash_table_destroy(s.rejoined);
    if (s.read_numbers != NULL)
        g_hash_table_destroy(s.read_numbers);
    tool_clear_input(&s.original);
    tool_release_edit(&destination);
    return status;
}
