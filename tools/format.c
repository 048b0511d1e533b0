/* SPDX-License-Identifier: MIT */
/* fmt: the document re-indented, its data kept. Only the white space
 * between the child elements of an element that holds no other character
 * data is laid out anew, a step of the library's layout a level; every other byte (text,
 * references, CDATA, comments, processing instructions, the declaration
 * and the DOCTYPE, attributes as written) is copied. The result is read
 * back and compared, data for data, before it is printed. fmt --tree
 * prints the library's layout of its tree instead. */
#include <stdio.h>
#include <string.h>

#include "base/xml_facts.h"
#include "commands.h"
#include "feed.h"
#include "input.h"
#include "namespaces.h"
#include "rewrite.h"

/* Whether an element's content is laid out: it has child elements and no
 * character data of its own but white space, does not ask for its space to
 * be kept (xml:space="preserve"), and is not nested too deep: past that
 * depth the indentation would make the output grow with the square of it. */
enum { LAYOUT_DEPTH = 256 };

typedef struct {
    guint index;
    gboolean has_child, has_data, preserve;
} open_element;

typedef struct {
    XML_Parser parser;
    const char *text;
    gboolean no_ns;
    guint elements;
    GArray *open;         /* open_element */
    GByteArray *laid_out; /* per element: its content may be laid out */
} layout_scan;

static gboolean all_space(const char *s, gsize n)
{
    gsize i;

    for (i = 0; i < n; i++)
        if (s[i] != ' ' && s[i] != '\t' && s[i] != '\n' && s[i] != '\r')
            return FALSE;
    return TRUE;
}

static gboolean preserves_space(const XML_Char **atts, gboolean no_ns)
{
    const char *name = no_ns ? TAGTREE_XML_SPACE : TAGTREE_XML_SPACE_NAMESPACED;

    for (; atts[0] != NULL; atts += 2)
        if (strcmp(atts[0], name) == 0 && strcmp(atts[1], "preserve") == 0)
            return TRUE;
    return FALSE;
}

static open_element *scan_top(layout_scan *scan)
{
    return scan->open->len > 0 ? &g_array_index(scan->open, open_element, scan->open->len - 1)
                               : NULL;
}

static void scan_start(void *data, const XML_Char *name, const XML_Char **atts)
{
    layout_scan *scan = data;
    open_element element = {scan->elements++, FALSE, FALSE, preserves_space(atts, scan->no_ns)};
    open_element *top = scan_top(scan);
    guint8 unknown = 0;

    (void)name;
    if (top != NULL)
        top->has_child = TRUE;
    g_array_append_val(scan->open, element);
    g_byte_array_append(scan->laid_out, &unknown, 1);
}

static void scan_end(void *data, const XML_Char *name)
{
    layout_scan *scan = data;
    open_element *top = scan_top(scan);

    (void)name;
    scan->laid_out->data[top->index] =
        top->has_child && !top->has_data && !top->preserve && scan->open->len <= LAYOUT_DEPTH;
    g_array_set_size(scan->open, scan->open->len - 1);
}

/* Text written as a reference is data, white space or not. */
static void scan_text(void *data, const XML_Char *text, int length)
{
    layout_scan *scan = data;
    open_element *top = scan_top(scan);
    XML_Index at = XML_GetCurrentByteIndex(scan->parser);

    if (top != NULL && (!all_space(text, (gsize)length) || (at >= 0 && scan->text[at] == '&')))
        top->has_data = TRUE;
}

static void scan_cdata(void *data)
{
    open_element *top = scan_top(data);

    if (top != NULL)
        top->has_data = TRUE;
}

/* Comments and instructions are markup that may be laid out. */
static void scan_comment(void *data, const XML_Char *text)
{
    (void)data;
    (void)text;
}

static void scan_instruction(void *data, const XML_Char *target, const XML_Char *text)
{
    (void)data;
    (void)target;
    (void)text;
}

/* Inside an element, what reaches the default handler is a reference to
 * an internal entity, left unexpanded here. */
static void scan_other(void *data, const XML_Char *text, int length)
{
    open_element *top = scan_top(data);

    (void)text;
    if (top != NULL && length > 0)
        top->has_data = TRUE;
}

static GByteArray *scan_layout(const tool_input *input, gboolean no_ns)
{
    layout_scan scan = {tool_parser_create(no_ns),
                        input->bytes,
                        no_ns,
                        0,
                        g_array_new(FALSE, FALSE, sizeof(open_element)),
                        g_byte_array_new()};
    gboolean ok;

    XML_SetUserData(scan.parser, &scan);
    XML_SetElementHandler(scan.parser, scan_start, scan_end);
    XML_SetCharacterDataHandler(scan.parser, scan_text);
    XML_SetStartCdataSectionHandler(scan.parser, scan_cdata);
    XML_SetCommentHandler(scan.parser, scan_comment);
    XML_SetProcessingInstructionHandler(scan.parser, scan_instruction);
    XML_SetDefaultHandler(scan.parser, scan_other);
    ok = tool_feed(scan.parser, input->bytes, input->length);
    if (!ok)
        tool_report_expat_error(scan.parser, input->label);
    XML_ParserFree(scan.parser);
    g_array_free(scan.open, TRUE);
    if (!ok) {
        g_byte_array_free(scan.laid_out, TRUE);
        return NULL;
    }
    return scan.laid_out;
}

/* The layout pass: bytes copied up to each tag, comment and instruction;
 * inside laid-out content the white space before one is replaced by a
 * line break and the indentation of its level. */
typedef struct {
    XML_Parser parser;
    const char *text;
    const GByteArray *laid_out;
    const char *line_end;
    guint elements;
    GByteArray *open; /* per open element: its content is laid out */
    gsize copied;
    GString *out;
} layout_pass;

static gboolean in_laid_out(const layout_pass *pass)
{
    return pass->open->len > 0 && pass->open->data[pass->open->len - 1];
}

static void copy_to(layout_pass *pass, gsize to)
{
    g_string_append_len(pass->out, pass->text + pass->copied, (gssize)(to - pass->copied));
    pass->copied = to;
}

/* Before markup at the current position, on a level of its own. */
static void new_line(layout_pass *pass, guint level)
{
    gsize at = (gsize)XML_GetCurrentByteIndex(pass->parser);
    guint i;

    pass->copied = at; /* white space only, by the scan */
    g_string_append(pass->out, pass->line_end);
    for (i = 0; i < level * TAGTREE_INDENT_STEP; i++)
        g_string_append_c(pass->out, ' ');
}

static void copy_current(layout_pass *pass)
{
    gsize at = (gsize)XML_GetCurrentByteIndex(pass->parser);

    copy_to(pass, at + (gsize)XML_GetCurrentByteCount(pass->parser));
}

static void pass_start(void *data, const XML_Char *name, const XML_Char **atts)
{
    layout_pass *pass = data;
    guint index = pass->elements++;
    guint8 laid_out = pass->laid_out->data[index] && (pass->open->len == 0 || in_laid_out(pass));

    (void)name;
    (void)atts;
    if (in_laid_out(pass))
        new_line(pass, pass->open->len);
    copy_current(pass);
    g_byte_array_append(pass->open, &laid_out, 1);
}

static void pass_end(void *data, const XML_Char *name)
{
    layout_pass *pass = data;
    gboolean laid_out = in_laid_out(pass);

    (void)name;
    g_byte_array_set_size(pass->open, pass->open->len - 1);
    if (XML_GetCurrentByteCount(pass->parser) == 0)
        return; /* an empty-element tag, copied with its start */
    if (laid_out)
        new_line(pass, pass->open->len);
    copy_current(pass);
}

static void pass_markup(layout_pass *pass)
{
    if (in_laid_out(pass))
        new_line(pass, pass->open->len);
    copy_current(pass);
}

static void pass_comment(void *data, const XML_Char *text)
{
    (void)text;
    pass_markup(data);
}

static void pass_instruction(void *data, const XML_Char *target, const XML_Char *text)
{
    (void)target;
    (void)text;
    pass_markup(data);
}

/* Any other event is copied as the next one comes. */
static void pass_other(void *data, const XML_Char *text, int length)
{
    (void)data;
    (void)text;
    (void)length;
}

static GString *lay_out(const tool_input *input, gboolean no_ns, const GByteArray *laid_out)
{
    const char *nl = memchr(input->bytes, '\n', input->length);
    layout_pass pass = {tool_parser_create(no_ns),
                        input->bytes,
                        laid_out,
                        nl != NULL && nl > input->bytes && nl[-1] == '\r' ? "\r\n" : "\n",
                        0,
                        g_byte_array_new(),
                        0,
                        g_string_sized_new(input->length + input->length / 8 + 16)};

    XML_SetUserData(pass.parser, &pass);
    XML_SetElementHandler(pass.parser, pass_start, pass_end);
    XML_SetCommentHandler(pass.parser, pass_comment);
    XML_SetProcessingInstructionHandler(pass.parser, pass_instruction);
    XML_SetDefaultHandler(pass.parser, pass_other);
    tool_feed(pass.parser, input->bytes, input->length);
    XML_ParserFree(pass.parser);
    g_byte_array_free(pass.open, TRUE);
    copy_to(&pass, input->length);
    if (pass.out->len == 0 || pass.out->str[pass.out->len - 1] != '\n')
        g_string_append(pass.out, pass.line_end);
    return pass.out;
}

/* The data of a document, as a digest of its events: elements with their
 * attributes, character data in runs (the white space of laid-out content
 * left out), references to internal entities, CDATA sections, comments and
 * processing instructions. */
typedef struct {
    XML_Parser parser;
    const char *text;
    const GByteArray *laid_out;
    guint elements;
    GByteArray *open;
    GString *run;
    gboolean run_referenced;
    GChecksum *sum;
} data_digest;

static void add_field(data_digest *digest, const char *kind, const char *text, gsize length)
{
    guint32 n = (guint32)length;

    g_checksum_update(digest->sum, (const guchar *)kind, 1);
    g_checksum_update(digest->sum, (const guchar *)&n, sizeof n);
    g_checksum_update(digest->sum, (const guchar *)text, (gssize)length);
}

static void end_run(data_digest *digest)
{
    gboolean laid_out = digest->open->len > 0 && digest->open->data[digest->open->len - 1];

    if (digest->run->len > 0 && digest->open->len > 0 &&
        !(laid_out && !digest->run_referenced && all_space(digest->run->str, digest->run->len)))
        add_field(digest, "T", digest->run->str, digest->run->len);
    g_string_truncate(digest->run, 0);
    digest->run_referenced = FALSE;
}

static void digest_start(void *data, const XML_Char *name, const XML_Char **atts)
{
    data_digest *digest = data;
    guint8 laid_out = digest->laid_out->data[digest->elements++] &&
                      (digest->open->len == 0 || digest->open->data[digest->open->len - 1]);

    end_run(digest);
    add_field(digest, "S", name, strlen(name));
    for (; atts[0] != NULL; atts += 2) {
        add_field(digest, "N", atts[0], strlen(atts[0]));
        add_field(digest, "V", atts[1], strlen(atts[1]));
    }
    g_byte_array_append(digest->open, &laid_out, 1);
}

static void digest_end(void *data, const XML_Char *name)
{
    data_digest *digest = data;

    end_run(digest);
    add_field(digest, "E", name, strlen(name));
    g_byte_array_set_size(digest->open, digest->open->len - 1);
}

static void digest_text(void *data, const XML_Char *text, int length)
{
    data_digest *digest = data;
    XML_Index at = XML_GetCurrentByteIndex(digest->parser);

    if (at >= 0 && digest->text[at] == '&')
        digest->run_referenced = TRUE;
    g_string_append_len(digest->run, text, length);
}

static void digest_cdata_start(void *data)
{
    end_run(data);
    add_field(data, "[", "", 0);
}

static void digest_cdata_end(void *data)
{
    data_digest *digest = data;

    if (digest->run->len > 0)
        add_field(digest, "T", digest->run->str, digest->run->len);
    g_string_truncate(digest->run, 0);
    add_field(digest, "]", "", 0);
}

static void digest_comment(void *data, const XML_Char *text)
{
    end_run(data);
    add_field(data, "!", text, strlen(text));
}

static void digest_instruction(void *data, const XML_Char *target, const XML_Char *text)
{
    end_run(data);
    add_field(data, "?", target, strlen(target));
    add_field(data, "D", text, strlen(text));
}

static void digest_other(void *data, const XML_Char *text, int length)
{
    data_digest *digest = data;

    if (digest->open->len == 0)
        return; /* the prolog and what follows the root are copied as they are */
    end_run(digest);
    add_field(digest, "&", text, (gsize)length);
}

static char *digest_of(const char *text, gsize length, gboolean no_ns, const GByteArray *laid_out)
{
    data_digest digest = {tool_parser_create(no_ns),
                          text,
                          laid_out,
                          0,
                          g_byte_array_new(),
                          g_string_new(NULL),
                          FALSE,
                          g_checksum_new(G_CHECKSUM_SHA256)};
    char *result = NULL;

    XML_SetUserData(digest.parser, &digest);
    XML_SetElementHandler(digest.parser, digest_start, digest_end);
    XML_SetCharacterDataHandler(digest.parser, digest_text);
    XML_SetCdataSectionHandler(digest.parser, digest_cdata_start, digest_cdata_end);
    XML_SetCommentHandler(digest.parser, digest_comment);
    XML_SetProcessingInstructionHandler(digest.parser, digest_instruction);
    XML_SetDefaultHandler(digest.parser, digest_other);
    if (tool_feed(digest.parser, text, length) && digest.elements == laid_out->len)
        result = g_strdup(g_checksum_get_string(digest.sum));
    XML_ParserFree(digest.parser);
    g_byte_array_free(digest.open, TRUE);
    g_string_free(digest.run, TRUE);
    g_checksum_free(digest.sum);
    return result;
}

static int print_tree(const tool_input *input, const tool_options *options, log_watch *watch)
{
    tagtree_node *root = tool_parse_input(input, options->no_ns, watch);
    char *xml;
    size_t length;

    if (root == NULL)
        return EXIT_TROUBLE;
    if (!tool_layout_fits(root, input->label,
                          "fmt without --tree re-indents the document as it stands")) {
        tagtree_free_tree(root);
        return EXIT_TROUBLE;
    }
    xml = options->escape_newlines ? tagtree_get_xml_escape_newline(root) : tagtree_get_xml(root);
    tagtree_free_tree(root);
    if (xml == NULL) /* the serializer has logged why */
        return EXIT_TROUBLE;
    length = strlen(xml);
    fwrite(xml, 1, length, stdout);
    if (length == 0 || xml[length - 1] != '\n') /* a root without children has no final one */
        putchar('\n');
    g_free(xml);
    return tool_finish_output();
}

static int print_laid_out(const tool_input *input, const tool_options *options, log_watch *watch)
{
    tagtree_node *root = tool_parse_input(input, options->no_ns, watch);
    GByteArray *laid_out;
    GString *out;
    char *before, *after;
    int status = EXIT_TROUBLE;

    /* The library's verdict and messages, as every other command gives. */
    if (root == NULL)
        return EXIT_TROUBLE;
    tagtree_free_tree(root);
    if ((laid_out = scan_layout(input, options->no_ns)) == NULL)
        return EXIT_TROUBLE;
    out = lay_out(input, options->no_ns, laid_out);
    before = digest_of(input->bytes, input->length, options->no_ns, laid_out);
    after = digest_of(out->str, out->len, options->no_ns, laid_out);
    if (before == NULL || after == NULL || strcmp(before, after) != 0) {
        fprintf(stderr,
                "tagtree: %s: the formatted document would not read back to the same data; "
                "nothing printed\n",
                input->label);
    } else {
        fwrite(out->str, 1, out->len, stdout);
        status = tool_finish_output();
    }
    g_free(before);
    g_free(after);
    g_string_free(out, TRUE);
    g_byte_array_free(laid_out, TRUE);
    return status;
}

int tool_run_fmt(char **operands, int count, const tool_options *options, log_watch *watch)
{
    tool_input input;
    int status;

    if (!tool_read_input(count > 0 ? operands[0] : "-", &input))
        return EXIT_TROUBLE;
    if (options->tree || options->escape_newlines)
        status = print_tree(&input, options, watch);
    else
        status = print_laid_out(&input, options, watch);
    tool_clear_input(&input);
    return status;
}
