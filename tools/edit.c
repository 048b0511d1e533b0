/* The commands that edit: set, set-text, rm and add. The library finds the
 * elements; each edit then changes the library's tree (the document it
 * should give) and, as splices, only the bytes it must in the original
 * text. The result is saved only when it reads back as that tree. */
#include <stdio.h>
#include <string.h>

#include "splice.h"

typedef enum { EDIT_SET, EDIT_SET_TEXT, EDIT_RM, EDIT_ADD } edit_kind;

typedef struct {
    edit_kind kind;
    const char *attr;  /* set, rm: the attribute (rm: null for the element) */
    const char *value; /* set: the value; set-text: the text */
    const char *name;  /* add: the new element's name */
    char **pairs;      /* add: ATTR=VALUE... */
    int pair_count;
    const char *text; /* add: --text */
} edit_request;

typedef struct {
    const char *path;
    const tool_options *options;
    log_watch *watch;
    char *text;
    gsize length;
    tagtree_node *root; /* read from text, then edited */
    doc_map map;
    GHashTable *index; /* node -> its position in document order, + 1 */
    GArray *splices;
    gboolean mapped;       /* every element has its span: splices can be made */
    const char *no_splice; /* why the text cannot be spliced, or null */
    GHashTable *removed;   /* rm: the elements going */
    unsigned edits;
} edit_session;

static guint node_index(edit_session *s, tagtree_node *node)
{
    return GPOINTER_TO_UINT(g_hash_table_lookup(s->index, node)) - 1;
}

static const element_span *span_of(edit_session *s, tagtree_node *node)
{
    return &g_array_index(s->map.elements, element_span, node_index(s, node));
}

/* Without spans (a rewrite), only the xml prefix is known. */
static guint scope_of(edit_session *s, tagtree_node *node)
{
    return s->mapped ? span_of(s, node)->scope : 0;
}

static int refuse(edit_session *s, tagtree_node *node, const char *format, const char *what)
{
    char *path = tool_node_path(node);

    fprintf(stderr, "tagtree: %s: %s: ", s->path, path);
    fprintf(stderr, format, what);
    fputs("; file left as it was\n", stderr);
    g_free(path);
    return EXIT_TROUBLE;
}

/* A namespace-aware name as written (prefix:local or local) read at
 * scope: its namespace, or "" for none; null when the prefix is not
 * declared. The local name starts at *local. */
static const char *resolve_qname(edit_session *s, guint scope, const char *qname,
                                 gboolean is_element, const char **local)
{
    const char *colon = strchr(qname, ':');

    *local = colon != NULL ? colon + 1 : qname;
    if (colon == NULL) {
        const char *uri = is_element ? lookup_prefix(&s->map, scope, NULL, 0) : NULL;

        return uri != NULL ? uri : "";
    }
    return lookup_prefix(&s->map, scope, qname, (gsize)(colon - qname));
}

static gboolean is_declaration(const char *name)
{
    return strcmp(name, "xmlns") == 0 || strncmp(name, "xmlns:", 6) == 0;
}

/* The library's name for attribute attr as the user gave it (uri*local or
 * prefix:local namespace-aware, the name as written in plain mode) and the
 * name to write for it; false after saying why when there is none. */
static gboolean attribute_names(edit_session *s, tagtree_node *node, guint scope, const char *attr,
                                char **tree_name, char **written)
{
    const char *star = strchr(attr, '*');
    const char *reason, *uri, *local;

    *tree_name = *written = NULL;
    if (s->options->no_ns) {
        *tree_name = g_strdup(attr);
        *written = g_strdup(attr);
    } else if (is_declaration(attr)) {
        refuse(s, node,
               "%s is a namespace declaration, not an attribute, when read "
               "namespace-aware (--no-ns edits it)",
               attr);
        return FALSE;
    } else if (star != NULL) {
        char *ns = g_strndup(attr, (gsize)(star - attr));
        const char *prefix = prefix_for_uri(&s->map, scope, ns);

        g_free(ns);
        *tree_name = g_strdup(attr);
        if (prefix != NULL)
            *written = g_strdup_printf("%s:%s", prefix, star + 1);
    } else if ((uri = resolve_qname(s, scope, attr, FALSE, &local)) == NULL) {
        refuse(s, node, "the prefix of %s is not declared there", attr);
        return FALSE;
    } else {
        *tree_name = uri[0] != '\0' ? g_strdup_printf("%s*%s", uri, local) : g_strdup(attr);
        *written = g_strdup(attr);
    }
    reason = *written != NULL ? bad_name_reason(*written) : NULL;
    if (reason != NULL) {
        char *what = g_strdup_printf("attribute name '%s' %s", *written, reason);

        refuse(s, node, "%s", what);
        g_free(what);
        g_free(*tree_name);
        g_free(*written);
        return FALSE;
    }
    return TRUE;
}

/* The written attribute of the start tag that the library names tree_name. */
static const raw_attribute *find_raw(edit_session *s, const start_tag *tag, guint scope,
                                     const char *tree_name)
{
    guint i;

    for (i = 0; i < tag->attributes->len; i++) {
        const raw_attribute *raw = &g_array_index(tag->attributes, raw_attribute, i);
        gboolean declaration;
        char *name = tree_attribute_name(&s->map, scope, s->text + raw->name_start,
                                         raw->name_end - raw->name_start, &declaration);
        gboolean same = name != NULL && strcmp(name, tree_name) == 0;

        g_free(name);
        if (same)
            return raw;
    }
    return NULL;
}

/* The splice for set or rm of one attribute; sets *found when the element
 * has it. */
static int splice_attribute(edit_session *s, tagtree_node *node, const edit_request *request,
                            const char *tree_name, const char *written, gboolean *found)
{
    guint scope = scope_of(s, node);
    const raw_attribute *raw;
    start_tag tag;
    int status = -1;

    if (!read_start_tag(&s->map, node_index(s, node), &tag)) {
        clear_start_tag(&tag);
        return refuse(s, node, "%s", "its start tag cannot be read");
    }
    raw = find_raw(s, &tag, scope, tree_name);
    *found = raw != NULL;
    if (request->kind == EDIT_RM) {
        if (raw != NULL)
            add_splice(s->splices, raw->lead, raw->value_end + 1 - raw->lead, g_strdup(""));
    } else if (raw != NULL) {
        add_splice(s->splices, raw->value_start, raw->value_end - raw->value_start,
                   escape_for_attribute(request->value, raw->quote));
    } else if (written == NULL) {
        status =
            refuse(s, node, "no prefix is declared there for the namespace of %s", request->attr);
    } else {
        guint n = tag.attributes->len;
        char quote = n > 0 ? g_array_index(tag.attributes, raw_attribute, n - 1).quote : '"';
        char *escaped = escape_for_attribute(request->value, quote);

        add_splice(s->splices, tag.tail, 0,
                   g_strdup_printf(" %s=%c%s%c", written, quote, escaped, quote));
        g_free(escaped);
    }
    clear_start_tag(&tag);
    return status;
}

static int edit_attribute(edit_session *s, tagtree_node *node, const edit_request *request)
{
    char *tree_name, *written;
    gboolean found;
    int status = -1;

    if (!attribute_names(s, node, scope_of(s, node), request->attr, &tree_name, &written))
        return EXIT_TROUBLE;
    found = tagtree_get_attribute(node, tree_name) != NULL;
    if (s->mapped)
        status = splice_attribute(s, node, request, tree_name, written, &found);
    if (status < 0 && (request->kind == EDIT_SET || found)) {
        if (request->kind == EDIT_SET)
            tagtree_add_attribute(node, tree_name, request->value);
        else
            tagtree_remove_attribute(node, tree_name);
        s->edits++;
    }
    g_free(tree_name);
    g_free(written);
    return status;
}

static int edit_text(edit_session *s, tagtree_node *node, const edit_request *request)
{
    const element_span *span = s->mapped ? span_of(s, node) : NULL;
    char *escaped = escape_for_text(request->value), *stored;
    gsize content = span != NULL ? span->start + span->start_length : 0;

    if (!text_as_read(escaped, s->options->no_ns, s->watch, &stored)) {
        g_free(escaped);
        return refuse(s, node, "%s", "the text does not read as XML character content");
    }
    if (span == NULL) {
        /* rewritten whole */
    } else if (node->children != NULL) {
        s->no_splice = "it has child elements, around which its text is split";
    } else if (span->end_length == 0) {
        start_tag tag;

        read_start_tag(&s->map, node_index(s, node), &tag);
        add_splice(s->splices, content - 2, 2,
                   g_strdup_printf(">%s</%.*s>", escaped, (int)(tag.qname_end - tag.qname_start),
                                   s->text + tag.qname_start));
        clear_start_tag(&tag);
    } else {
        char *old = g_strndup(s->text + content, span->end - content);

        if (strstr(old, "<!--") != NULL || strstr(old, "<?") != NULL)
            s->no_splice = "its content holds a comment or processing instruction";
        else
            add_splice(s->splices, content, span->end - content, g_strdup(escaped));
        g_free(old);
    }
    if (s->no_splice != NULL && !s->options->rewrite) {
        g_free(escaped);
        g_free(stored);
        return refuse(s, node,
                      "cannot replace the text in place: %s (--rewrite writes the "
                      "whole document in the library's layout instead)",
                      s->no_splice);
    }
    tagtree_set_text(node, stored);
    s->edits++;
    g_free(escaped);
    g_free(stored);
    return -1;
}

static int remove_element(edit_session *s, tagtree_node *node)
{
    const element_span *span;
    tagtree_node *up;
    gsize from, to;

    if (node->parent == NULL)
        return refuse(s, node, "%s", "the root element cannot be removed");
    for (up = node->parent; up != NULL; up = up->parent)
        if (g_hash_table_contains(s->removed, up))
            return -1; /* goes with an ancestor */
    if (s->mapped) {
        span = span_of(s, node);
        from = span->start;
        to = element_end(span);
        line_of_its_own(s->text, s->length, &from, &to);
        add_splice(s->splices, from, to - from, g_strdup(""));
    }
    g_hash_table_add(s->removed, node);
    s->edits++;
    return -1;
}

/* The new element as text and as a node, its names read at the parent's
 * scope; null after saying why. */
static tagtree_node *new_element(edit_session *s, tagtree_node *parent, const edit_request *request,
                                 GString *bytes)
{
    guint scope = scope_of(s, parent);
    const char *reason = bad_name_reason(request->name), *uri = "", *local = request->name;
    tagtree_node *node;
    int i;

    if (reason != NULL) {
        char *what = g_strdup_printf("element name '%s' %s", request->name, reason);

        refuse(s, parent, "%s", what);
        g_free(what);
        return NULL;
    }
    if (!s->options->no_ns &&
        (uri = resolve_qname(s, scope, request->name, TRUE, &local)) == NULL) {
        refuse(s, parent, "the prefix of %s is not declared there", request->name);
        return NULL;
    }
    node = tagtree_create_node();
    tagtree_set_name(node, local);
    if (uri[0] != '\0')
        tagtree_set_namespace(node, uri);
    g_string_append_printf(bytes, "<%s", request->name);
    for (i = 0; i < request->pair_count; i++) {
        const char *pair = request->pairs[i], *equals = strchr(pair, '=');
        char *attr = g_strndup(pair, (gsize)(equals - pair)), *tree_name, *written, *escaped;
        gboolean named = attribute_names(s, parent, scope, attr, &tree_name, &written);

        g_free(attr);
        if (!named || written == NULL) {
            if (named)
                refuse(s, parent, "no prefix is declared there for the namespace of %s", pair);
            g_free(tree_name);
            g_free(written);
            tagtree_free_tree(node);
            return NULL;
        }
        escaped = escape_for_attribute(equals + 1, '"');
        g_string_append_printf(bytes, " %s=\"%s\"", written, escaped);
        tagtree_add_attribute(node, tree_name, equals + 1);
        g_free(escaped);
        g_free(tree_name);
        g_free(written);
    }
    if (request->text != NULL) {
        char *escaped = escape_for_text(request->text), *stored;

        if (!text_as_read(escaped, s->options->no_ns, s->watch, &stored)) {
            g_free(escaped);
            tagtree_free_tree(node);
            refuse(s, parent, "%s", "the text does not read as XML character content");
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

/* The new child goes after the last child element, on a line of its own
 * indented as that child's when it has one; an element without children
 * gets it one step (two spaces, or a tab) deeper than its own. */
static int add_element(edit_session *s, tagtree_node *parent, const edit_request *request)
{
    const element_span *span = s->mapped ? span_of(s, parent) : NULL;
    GString *bytes = g_string_new(NULL);
    tagtree_node *node = new_element(s, parent, request, bytes);
    const char *nl = s->map.line_end;

    if (node == NULL) {
        g_string_free(bytes, TRUE);
        return EXIT_TROUBLE;
    }
    if (span == NULL) {
        /* rewritten whole */
    } else if (parent->children != NULL) {
        const element_span *last = span_of(s, g_list_last(parent->children)->data);
        char *lead = indentation_before(s->text, last->start);

        add_splice(s->splices, element_end(last), 0, g_strconcat(lead, bytes->str, NULL));
        g_free(lead);
    } else {
        char *lead = indentation_before(s->text, span->start);
        const char *indent = lead[0] == '\r' ? lead + 2 : lead[0] == '\n' ? lead + 1 : lead;
        const char *step = strchr(indent, '\t') != NULL ? "\t" : "  ";
        gsize content = span->start + span->start_length;

        if (span->end_length == 0) {
            start_tag tag;

            read_start_tag(&s->map, node_index(s, parent), &tag);
            add_splice(s->splices, content - 2, 2,
                       g_strdup_printf(">%s%s%s%s%s%s</%.*s>", nl, indent, step, bytes->str, nl,
                                       indent, (int)(tag.qname_end - tag.qname_start),
                                       s->text + tag.qname_start));
            clear_start_tag(&tag);
        } else {
            gsize at = span->end;

            while (at > content && (s->text[at - 1] == ' ' || s->text[at - 1] == '\t'))
                at--;
            if (at > content && s->text[at - 1] == '\n') /* the end tag has its own line */
                add_splice(s->splices, at, 0,
                           g_strdup_printf("%s%s%s%s", indent, step, bytes->str, nl));
            else
                add_splice(
                    s->splices, span->end, 0,
                    g_strdup_printf("%s%s%s%s%s%s", nl, indent, step, bytes->str, nl, indent));
        }
        g_free(lead);
    }
    g_string_free(bytes, TRUE);
    tagtree_add_child(parent, node);
    s->edits++;
    return -1;
}

/* Checks what the user gave before anything is read. */
static int check_request(const edit_request *request)
{
    const char *reason;
    int i;

    if (request->kind == EDIT_SET || request->kind == EDIT_SET_TEXT) {
        if ((reason = bad_value_reason(request->value)) != NULL) {
            fprintf(stderr, "tagtree: the new %s %s\n",
                    request->kind == EDIT_SET ? "value" : "text", reason);
            return EXIT_TROUBLE;
        }
    }
    if (request->kind == EDIT_ADD) {
        for (i = 0; i < request->pair_count; i++) {
            const char *equals = strchr(request->pairs[i], '=');

            if (equals == NULL || equals == request->pairs[i])
                return tool_usage_error("add: '%s' is not ATTR=VALUE", request->pairs[i]);
            if ((reason = bad_value_reason(equals + 1)) != NULL) {
                fprintf(stderr, "tagtree: the value in '%s' %s\n", request->pairs[i], reason);
                return EXIT_TROUBLE;
            }
        }
        if (request->text != NULL && (reason = bad_value_reason(request->text)) != NULL) {
            fprintf(stderr, "tagtree: the new text %s\n", reason);
            return EXIT_TROUBLE;
        }
    }
    return -1;
}

static const char from_entities[] = "some of its elements come from entity references";

/* Why the text as a whole cannot be spliced, or null. */
static const char *whole_text_reason(edit_session *s)
{
    const char *encoding = s->map.encoding;

    if (encoding != NULL && g_ascii_strcasecmp(encoding, "UTF-8") != 0 &&
        g_ascii_strcasecmp(encoding, "US-ASCII") != 0 && g_ascii_strcasecmp(encoding, "ASCII") != 0)
        return "it is not in UTF-8 or ASCII";
    if (s->map.elements->len != g_hash_table_size(s->index))
        return from_entities;
    return NULL;
}

static int apply_edits(edit_session *s, const edit_request *request, GList *matches)
{
    GList *cell;
    int status = -1;

    for (cell = matches; cell != NULL && status < 0; cell = cell->next) {
        tagtree_node *node = cell->data;

        switch (request->kind) {
        case EDIT_SET:
            status = edit_attribute(s, node, request);
            break;
        case EDIT_SET_TEXT:
            status = edit_text(s, node, request);
            break;
        case EDIT_RM:
            status =
                request->attr != NULL ? edit_attribute(s, node, request) : remove_element(s, node);
            break;
        case EDIT_ADD:
            status = add_element(s, node, request);
            break;
        }
    }
    if (status < 0 && request->kind == EDIT_RM && request->attr == NULL) {
        GHashTableIter iter;
        gpointer node;

        g_hash_table_iter_init(&iter, s->removed);
        while (g_hash_table_iter_next(&iter, &node, NULL))
            tagtree_remove_node(node);
    }
    return status;
}

/* The edited document's bytes: spliced, or, when that is not possible and
 * allowed, the whole tree in the library's layout. */
static GString *edited_text(edit_session *s)
{
    GString *out;
    char *xml;

    if (s->no_splice == NULL) {
        out = apply_splices(s->text, s->length, s->splices);
        if (out == NULL)
            fprintf(stderr, "tagtree: %s: the edits overlap; file left as it was\n", s->path);
        return out;
    }
    xml = tagtree_get_xml(s->root);
    if (xml == NULL)
        return NULL;
    out = g_string_new(xml);
    g_free(xml);
    return out;
}

static int run_edit(char **operands, const edit_request *request, const tool_options *options,
                    log_watch *watch)
{
    edit_session s;
    doc_lookup lookup;
    edit_target *target;
    GList *matches = NULL;
    GString *edited = NULL;
    tagtree_node *probe;
    int status;

    memset(&s, 0, sizeof s);
    s.path = operands[0];
    s.options = options;
    s.watch = watch;
    if (!tool_target_ok(operands[1]))
        return EXIT_TROUBLE;
    if ((status = check_request(request)) >= 0)
        return status;
    if ((target = tool_open_target(s.path, options, &s.text, &s.length, &status)) == NULL)
        return status;
    s.root = tool_parse(s.text, options->no_ns, watch);
    if (s.root == NULL) {
        fprintf(stderr, "tagtree: %s: not a well-formed XML document\n", s.path);
        tool_release_target(target);
        return EXIT_TROUBLE;
    }
    s.index = number_elements(s.root);
    s.splices = g_array_new(FALSE, FALSE, sizeof(splice));
    s.removed = g_hash_table_new(NULL, NULL);
    s.no_splice = map_document(&s.map, s.text, s.length, options->no_ns)
                      ? whole_text_reason(&s)
                      : from_entities; /* expat's positions lie in their text */
    s.mapped = s.no_splice == NULL;
    status = EXIT_TROUBLE;
    if (s.no_splice != NULL && !options->rewrite) {
        fprintf(stderr,
                "tagtree: %s: cannot edit in place, as %s (--rewrite writes the whole "
                "document in the library's layout instead); file left as it was\n",
                s.path, s.no_splice);
        goto out;
    }
    lookup.map = &s.map;
    lookup.index = s.index;
    matches = tool_select(s.root, operands[1], options->tests,
                          s.mapped ? resolve_prefixed_name : NULL, &lookup);
    if (matches != NULL && !options->all) {
        g_list_free(matches->next);
        matches->next = NULL;
    }
    if (matches == NULL) {
        fprintf(stderr, "tagtree: %s: no element %s; file left as it was\n", s.path, operands[1]);
        status = EXIT_NO_MATCH;
        goto out;
    }
    if ((status = apply_edits(&s, request, matches)) >= 0)
        goto out;
    status = EXIT_TROUBLE;
    if (s.edits == 0) {
        fprintf(stderr, "tagtree: %s: no element %s has attribute %s; file left as it was\n",
                s.path, operands[1], request->attr);
        status = EXIT_NO_MATCH;
        goto out;
    }
    if ((edited = edited_text(&s)) == NULL)
        goto out;
    /* An edit read plainly must not break reading namespace-aware either. */
    watch->quiet = TRUE;
    probe = options->no_ns ? tool_parse(s.text, FALSE, watch) : NULL;
    watch->quiet = FALSE;
    if (!reads_back(edited->str, s.root, options->no_ns, probe != NULL, watch)) {
        fprintf(stderr, "tagtree: %s: edit refused; file left as it was\n", s.path);
        tagtree_free_tree(probe);
        goto out;
    }
    tagtree_free_tree(probe);
    status = tool_commit_target(target, edited->str, edited->len);
    if (status == EXIT_DONE && s.no_splice != NULL)
        fprintf(stderr,
                "tagtree: %s: rewritten whole in the library's layout, as %s: the XML "
                "declaration, DOCTYPE, comments, processing instructions, CDATA "
                "sections, character references, namespace prefixes and the original "
                "layout and text line breaks are not kept\n",
                s.path, s.no_splice);
out:
    if (edited != NULL)
        g_string_free(edited, TRUE);
    g_list_free(matches);
    g_hash_table_destroy(s.removed);
    free_splices(s.splices);
    clear_doc_map(&s.map);
    g_hash_table_destroy(s.index);
    tagtree_free_tree(s.root);
    tool_release_target(target); /* and s.text with it */
    return status;
}

int tool_run_set(char **operands, int count, const tool_options *options, log_watch *watch)
{
    edit_request request = {EDIT_SET, operands[2], operands[3], NULL, NULL, 0, NULL};

    (void)count;
    return run_edit(operands, &request, options, watch);
}

int tool_run_set_text(char **operands, int count, const tool_options *options, log_watch *watch)
{
    edit_request request = {EDIT_SET_TEXT, NULL, operands[2], NULL, NULL, 0, NULL};

    (void)count;
    return run_edit(operands, &request, options, watch);
}

int tool_run_rm(char **operands, int count, const tool_options *options, log_watch *watch)
{
    edit_request request = {EDIT_RM, count > 2 ? operands[2] : NULL, NULL, NULL, NULL, 0, NULL};

    return run_edit(operands, &request, options, watch);
}

int tool_run_add(char **operands, int count, const tool_options *options, log_watch *watch)
{
    edit_request request = {EDIT_ADD,     NULL,      NULL,         operands[2],
                            operands + 3, count - 3, options->text};

    return run_edit(operands, &request, options, watch);
}
