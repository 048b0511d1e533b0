/* SPDX-License-Identifier: MIT */
/* What the library's writer cannot keep of a document, counted in one
 * expat pass over its bytes: everything but elements, attributes and the
 * text the library stores. */
#include "rewrite.h"

#include <stdio.h>
#include <string.h>

#include "base/xml_facts.h"
#include "feed.h"

/* Finds out what a rewrite would lose by running expat over the original bytes with handlers that
   share one loss_count, then turns the counts into a phrase for a message. Text is gathered in run
   by on_text and judged by end_run, which the start, end, comment and instruction handlers call
   before doing anything else. The judgement depends on the state of the innermost open element,
   kept on the stack that on_start pushes and on_end pops. Apart from this, tool_layout_fits sums
   the indentation a tree would need and refuses a layout that is too large. */
typedef struct {
    XML_Parser parser;
    const char *text;
    gboolean no_ns;
    gboolean declaration, doctype;
    unsigned comments, instructions, cdata, references, prefixed, values;
    unsigned texts; /* elements whose text is not as the library stores it */
    guint depth;
    GArray *open;    /* per open element: 1 when a child ended, 2 when text followed one */
    GString *run;    /* the text run being read */
    gboolean pieces; /* it holds a reference or CDATA, which the library stores apart */
} loss_count;

static gboolean all_space(const char *s, gsize n)
{
    gsize i;

    for (i = 0; i < n; i++)
        if (!g_ascii_isspace(s[i]))
            return FALSE;
    return TRUE;
}

/* A run of text ends: it loses its form when it has text and either
 * spans lines, has white space at an end, or follows a child element. */
static void end_run(loss_count *count)
{
    GString *run = count->run;
    guint8 *state;

    /* Nothing to judge: no text, or no element open. The flag is still cleared, as an empty CDATA
       section may have set it, and it would otherwise count against the next run. */
    if (run->len == 0 || count->open->len == 0) {
        g_string_truncate(run, 0);
        count->pieces = FALSE;
        return;
    }
    state = &g_array_index(count->open, guint8, count->open->len - 1);
    /* White space alone is not a loss, and state 2 keeps an element from being counted twice. In
       "<p>one<b/>two</p>", "one" passes with state 0, the end of b makes it 1, and "two" then
       counts p and sets 2; a further run in p adds nothing. References and CDATA in the run count
       as well. */
    if (!all_space(run->str, run->len) &&
        (*state != 0 || count->pieces || memchr(run->str, '\n', run->len) != NULL ||
         g_ascii_isspace(run->str[0]) || g_ascii_isspace(run->str[run->len - 1])) &&
        *state != 2) {
        count->texts++;
        *state = 2;
    }
    g_string_truncate(run, 0);
    count->pieces = FALSE;
}

static void on_declaration(void *data, const XML_Char *version, const XML_Char *encoding,
                           int standalone)
{
    (void)version;
    (void)encoding;
    (void)standalone;
    ((loss_count *)data)->declaration = TRUE;
}

static void on_doctype(void *data, const XML_Char *name, const XML_Char *system,
                       const XML_Char *public_id, int internal)
{
    (void)name;
    (void)system;
    (void)public_id;
    (void)internal;
    ((loss_count *)data)->doctype = TRUE;
}

/* Namespace-aware with triplets, a prefixed name is "uri*local*prefix". */
static gboolean has_prefix(const loss_count *count, const char *name)
{
    /* Two separators mean a prefix, one only a namespace. In "u*b*p" the first stands at 1 and the
       last at 3, so they differ; in "u*b" they are the same. */
    const char *first = strchr(name, TAGTREE_NAMESPACE_SEPARATOR);

    return !count->no_ns && first != NULL && strrchr(name, TAGTREE_NAMESPACE_SEPARATOR) != first;
}

static void on_start(void *data, const XML_Char *name, const XML_Char **atts)
{
    loss_count *count = data;
    guint8 state = 0;

    /* The run belongs to the parent, so it has to be judged before the child's state goes on the
       stack. */
    end_run(count);
    if (has_prefix(count, name))
        count->prefixed++;
    for (; atts[0] != NULL; atts += 2) {
        if (has_prefix(count, atts[0]))
            count->prefixed++;
        /* Expat has already turned literal tabs and line breaks in the value into spaces. Those
           found here were written as character references, such as &#10;. */
        if (strpbrk(atts[1], "\t\n\r") != NULL)
            count->values++;
    }
    g_array_append_val(count->open, state);
}

static void on_end(void *data, const XML_Char *name)
{
    loss_count *count = data;

    (void)name;
    /* Judged before the pop, while the closing element's state is still on top. */
    end_run(count);
    g_array_set_size(count->open, count->open->len - 1);
    /* Only 0 becomes 1. Resetting a 2 would let the parent be counted again. */
    if (count->open->len > 0 && g_array_index(count->open, guint8, count->open->len - 1) == 0)
        g_array_index(count->open, guint8, count->open->len - 1) = 1;
}

static void on_text(void *data, const XML_Char *text, int length)
{
    loss_count *count = data;
    /* Expat hands over the expanded character, so the source byte where the event starts is what
       shows a reference. "&#65;" is counted and marks the run; "&amp;" marks the run without being
       counted. */
    XML_Index at = XML_GetCurrentByteIndex(count->parser);

    if (at >= 0 && count->text[at] == '&') {
        count->pieces = TRUE;
        if (count->text[at + 1] == '#')
            count->references++;
    }
    g_string_append_len(count->run, text, length);
}

static void on_comment(void *data, const XML_Char *text)
{
    (void)text;
    /* Text before and after a comment is judged as two runs. */
    end_run(data);
    ((loss_count *)data)->comments++;
}

static void on_instruction(void *data, const XML_Char *target, const XML_Char *text)
{
    (void)target;
    (void)text;
    end_run(data);
    ((loss_count *)data)->instructions++;
}

/* The run is not ended here: the section's text joins the text around it, and pieces records that
   it was there. */
static void on_cdata(void *data)
{
    ((loss_count *)data)->cdata++;
    ((loss_count *)data)->pieces = TRUE;
}

/* Internal entities stand unexpanded here: a reference each. */
static void on_other(void *data, const XML_Char *text, int length)
{
    loss_count *count = data;

    /* The default handler also receives markup that has no handler of its own, such as parts of
       the document type declaration. The ampersand and the open element pick out entity references
       in content. */
    if (length > 0 && text[0] == '&' && count->open->len > 0) {
        count->references++;
        count->pieces = TRUE;
    }
}

static void add_count(GString *out, unsigned n, const char *one, const char *many)
{
    /* Each phrase brings its own comma and space: 1 gives "a comment, ", 3 gives "3 comments, ",
       and 0 adds nothing. The caller's closing words rely on this. */
    if (n == 0)
        return;
    if (n == 1)
        g_string_append_printf(out, "%s, ", one);
    else
        g_string_append_printf(out, "%u %s, ", n, many);
}

/* Returns a new string, which the caller frees. */
char *tool_rewrite_losses(const tool_input *original, gboolean no_ns, tagtree_node *root,
                          log_watch *watch)
{
    loss_count count;
    GString *out = g_string_new(NULL);

    (void)root;
    (void)watch;
    memset(&count, 0, sizeof count);
    count.parser = tool_parser_create(no_ns);
    count.text = original->bytes;
    count.no_ns = no_ns;
    count.open = g_array_new(FALSE, FALSE, sizeof(guint8));
    count.run = g_string_new(NULL);
    /* has_prefix tells prefixed names by their third part, which expat supplies only with triplets
       on. This has to be set before parsing starts. */
    if (!no_ns)
        XML_SetReturnNSTriplet(count.parser, 1);
    XML_SetUserData(count.parser, &count);
    XML_SetXmlDeclHandler(count.parser, on_declaration);
    XML_SetStartDoctypeDeclHandler(count.parser, on_doctype);
    XML_SetElementHandler(count.parser, on_start, on_end);
    XML_SetCharacterDataHandler(count.parser, on_text);
    XML_SetCommentHandler(count.parser, on_comment);
    XML_SetProcessingInstructionHandler(count.parser, on_instruction);
    XML_SetStartCdataSectionHandler(count.parser, on_cdata);
    /* This setter, unlike XML_SetDefaultHandlerExpand, stops expat from expanding internal
       entities, so on_other sees the references as written. */
    XML_SetDefaultHandler(count.parser, on_other);
    tool_feed(count.parser, original->bytes, original->length);
    XML_ParserFree(count.parser);
    g_array_free(count.open, TRUE);
    g_string_free(count.run, TRUE);
    if (count.declaration)
        g_string_append(out, "the XML declaration, ");
    if (count.doctype)
        g_string_append(out, "the document type declaration (its entities and defaults are "
                             "written out), ");
    add_count(out, count.comments, "a comment", "comments");
    add_count(out, count.instructions, "a processing instruction", "processing instructions");
    add_count(out, count.cdata, "a CDATA section", "CDATA sections");
    add_count(out, count.references, "a character or entity reference",
              "character and entity references");
    if (count.prefixed > 0)
        g_string_append(out, "the namespace prefixes (names are written with the library's), ");
    add_count(out, count.texts,
              "the form of the text of an element (white space at its ends, its line breaks, "
              "its place among child elements)",
              "elements' text form (white space at the ends, line breaks, place among child "
              "elements)");
    add_count(out, count.values,
              "the line breaks and tabs of an attribute value (read back as "
              "spaces)",
              "attribute values' line breaks and tabs (read back as spaces)");
    /* Added whatever was counted, so the result is not empty even for a document that loses
       nothing else. */
    g_string_append(out, "and the layout are not kept");
    return g_string_free(out, FALSE);
}

/* A gigabyte: past it the layout is refused rather than attempted. */
#define LAYOUT_LIMIT ((guint64)1 << 30)

/* A node at depth 3 adds three indentation steps and one byte. In a chain of 1000 nested elements
   with depths 0 to 999 that makes 499,500 steps, which is why depth matters more than size. The
   depth is widened before the multiplication so that the product does not wrap at 32 bits. */
static void add_indentation(tagtree_node *node, gpointer total)
{
    *(guint64 *)total += TAGTREE_INDENT_STEP * (guint64)node->depth + 1;
}

gboolean tool_layout_fits(tagtree_node *root, const char *label, const char *hint)
{
    guint64 total = 0;

    /* The sum needs only a walk of the tree, so an oversized layout is found before any of it is
       built. */
    tagtree_iterate_depth(root, add_indentation, &total);
    /* A total of exactly 1,073,741,824 bytes still fits. The message counts in millions, so one
       just past the limit is shown as 1073 MB. */
    if (total <= LAYOUT_LIMIT)
        return TRUE;
    fprintf(stderr,
            "tagtree: %s: the library's layout would take more than %" G_GUINT64_FORMAT
            " MB of indentation alone (it grows with the square of the depth); %s\n",
            label, total / 1000000, hint);
    return FALSE;
}
