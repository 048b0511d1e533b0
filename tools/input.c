/* SPDX-License-Identifier: MIT */
/* Reading a document for the tool: the input's bytes, UTF-16 made UTF-8,
 * and the library's tree of them. */
#include "input.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/xml_facts.h"
#include "feed.h"

/* Input passes through stages: the raw bytes are read from a file or standard input, a NUL byte
   among them singles out what may be UTF-16, and such a document is checked by expat and then
   replaced by UTF-8 in the same tool_input. Its bytes stay allocated until tool_clear_input.
   Parsing comes afterwards and is judged by the counters of the caller's log_watch as well as by
   the returned tree. */
const char *tool_input_label(const char *path)
{
    return strcmp(path, "-") == 0 ? "standard input" : path;
}

gboolean tool_read_descriptor(int fd, gsize size_hint, char **bytes, gsize *length)
{
    /* The capacity leaves out the final NUL, hence the + 1 in both allocations. The spare 4096
       bytes let a file of the hinted size reach its end without growing: a hint of 10000 gives
       14096, so the read after the last byte still has room and returns 0. */
    gsize capacity = size_hint < G_MAXSIZE / 2 ? size_hint + 4096 : G_MAXSIZE / 2, done = 0;
    char *buffer = g_try_malloc(capacity + 1);

    if (buffer == NULL) {
        errno = ENOMEM;
        return FALSE;
    }
    for (;;) {
        ssize_t got;

        /* Growing must come before reading: with a full buffer, read would be asked for 0 bytes
           and its 0 taken for the end of the input. Without a hint the capacity goes 4096, 8192,
           16384. */
        if (done == capacity) {
            /* The bound keeps the doubled size from overflowing. A failed g_try_realloc leaves the
               old buffer allocated, so it is freed below. */
            char *grown = capacity < G_MAXSIZE / 4 ? g_try_realloc(buffer, 2 * capacity + 1) : NULL;

            if (grown == NULL) {
                g_free(buffer);
                errno = ENOMEM;
                return FALSE;
            }
            buffer = grown;
            capacity *= 2;
        }
        got = read(fd, buffer + done, capacity - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            /* Freeing may change errno, which the caller reads. */
            int saved = errno;

            g_free(buffer);
            errno = saved;
            return FALSE;
        }
        if (got == 0)
            break;
        done += (gsize)got;
    }
    buffer[done] = '\0';
    *bytes = buffer;
    *length = done;
    return TRUE;
}

void tool_say_unread(const char *label, int error)
{
    if (error == ENOMEM)
        fprintf(stderr, "tagtree: %s: too large to read into memory\n", label);
    else
        fprintf(stderr, "tagtree: %s: cannot read it: %s\n", label, g_strerror(error));
}

static gboolean read_stream(int fd, tool_input *input)
{
    struct stat st;

    /* Only a regular file's size is used as a hint; a pipe or terminal starts from 0. The loop
       reads to the end whatever the hint was. */
    if (!tool_read_descriptor(fd,
                              fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? (gsize)st.st_size : 0,
                              &input->bytes, &input->length)) {
        tool_say_unread(input->label, errno);
        return FALSE;
    }
    return TRUE;
}

gboolean tool_read_bytes(const char *path, tool_input *input)
{
    GError *error = NULL;
    int fd;

    /* Cleared first, so that after a failure the bytes are null and the flags false. */
    memset(input, 0, sizeof *input);
    input->label = tool_input_label(path);
    if (strcmp(path, "-") == 0)
        return read_stream(STDIN_FILENO, input);
    /* Said as an edit says it. */
    fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "tagtree: Cannot open '%s': %s\n", path, g_strerror(errno));
        return FALSE;
    }
    /* The descriptor served only to test the opening; g_file_get_contents opens the path itself. */
    close(fd);
    if (!g_file_get_contents(path, &input->bytes, &input->length, &error)) {
        if (g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOMEM))
            tool_say_unread(path, ENOMEM);
        else
            fprintf(stderr, "tagtree: %s\n", error->message);
        g_error_free(error);
        return FALSE;
    }
    return TRUE;
}

void tool_clear_input(tool_input *input)
{
    /* Borrowed bytes are only let go of, since their owner frees them. */
    if (!input->borrowed)
        g_free(input->bytes);
    input->bytes = NULL;
    input->length = 0;
}

/* The name g_convert knows the document's UTF-16 by, or null when it does
 * not start as UTF-16. */
static const char *utf16_encoding_name(const char *bytes, gsize length)
{
    switch (tagtree_utf16_start_of(bytes, length)) {
    case TAGTREE_UTF16_LITTLE_ENDIAN:
        return "UTF-16LE";
    case TAGTREE_UTF16_BIG_ENDIAN:
        return "UTF-16BE";
    case TAGTREE_UTF16_NONE:
        break;
    }
    return NULL;
}

/* In a converted document's XML declaration, the encoding's name becomes
 * UTF-8, padded with spaces after its quote so that every line and
 * column stays where it was. expat has accepted the document before, so
 * the name it gives is one of UTF-16's. */
static void declare_utf8(char *text, gsize length)
{
    char *start = text, *end, *name, *quote;

    if (length >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0)
        start += 3;
    /* The white space test keeps out targets such as xml-stylesheet, which begin with the same
       five characters. */
    if (strncmp(start, "<?xml", 5) != 0 || !g_ascii_isspace(start[5]))
        return;
    end = strstr(start, "?>");
    name = strstr(start, "encoding");
    /* An "encoding" past the end of the declaration belongs to the document's content. */
    if (end == NULL || name == NULL || name > end)
        return;
    quote = strpbrk(name, "\"'");
    if (quote == NULL || quote > end)
        return;
    name = quote + 1;
    quote = strchr(name, *quote);
    /* A name shorter than five characters has no room for UTF-8, as the text must keep its length. */
    if (quote == NULL || quote - name < 5)
        return;
    /* For "UTF-16" the distance is 6: UTF-8 fills offsets 0 to 4, the quote is copied to 5, and
       one space covers the old quote at 6. The quote must be copied before the spaces overwrite
       it. */
    memcpy(name, "UTF-8", 5);
    memmove(name + 5, quote, 1);
    memset(name + 6, ' ', (gsize)(quote - name) - 5);
}

/* expat's verdict on a UTF-16 document, which it reads itself. */
static gboolean utf16_well_formed(const tool_input *input, gboolean no_ns)
{
    XML_Parser parser = tool_parser_create(no_ns);
    gboolean ok = tool_feed(parser, input->bytes, input->length);

    if (!ok)
        tool_report_expat_error(parser, input->label);
    XML_ParserFree(parser);
    return ok;
}

static gboolean convert_utf16(tool_input *input, const char *encoding)
{
    const unsigned char *b = (const unsigned char *)input->bytes;
    /* One byte is enough to tell: the caller has already recognised the start as UTF-16, and
       without a mark it is '<' or NUL. */
    gboolean bom = b[0] == 0xFF || b[0] == 0xFE;
    GError *error = NULL;
    gsize written = 0;
    char *utf8 = g_convert(input->bytes + (bom ? 2 : 0), (gssize)(input->length - (bom ? 2 : 0)),
                           "UTF-8", encoding, NULL, &written, &error);

    if (utf8 == NULL) {
        fprintf(stderr, "tagtree: %s: cannot be read as %s: %s\n", input->label, encoding,
                error->message);
        g_error_free(error);
        return FALSE;
    }
    if (memchr(utf8, '\0', written) != NULL) {
        fprintf(stderr, "tagtree: %s: holds the character U+0000, which XML does not allow\n",
                input->label);
        g_free(utf8);
        return FALSE;
    }
    /* The old bytes are released only once the conversion has succeeded; until then a failure
       leaves them for tool_read_input to clear. */
    g_free(input->bytes);
    if (bom) {
        /* g_strconcat stops at a NUL, which the check above has ruled out. The mark returns in its
           UTF-8 form, three bytes long. */
        input->bytes = g_strconcat("\xEF\xBB\xBF", utf8, NULL);
        input->length = written + 3;
        g_free(utf8);
    } else {
        input->bytes = utf8;
        input->length = written;
    }
    declare_utf8(input->bytes, input->length);
    input->from_utf16 = TRUE;
    return TRUE;
}

static void say_holds_nul(const char *label)
{
    fprintf(stderr,
            "tagtree: %s: holds a NUL byte; only UTF-16 and byte encodings such as UTF-8 "
            "are read\n",
            label);
}

static void say_utf16_not_edited(const char *label)
{
    fprintf(stderr,
            "tagtree: %s: is in UTF-16, which the tool reads but does not edit; "
            "convert it to UTF-8 first (iconv -f UTF-16 -t UTF-8)\n",
            label);
}

gboolean tool_text_ok(const char *path, const char *bytes, gsize length)
{
    if (memchr(bytes, '\0', length) == NULL)
        return TRUE;
    if (utf16_encoding_name(bytes, length) != NULL)
        say_utf16_not_edited(tool_input_label(path));
    else
        say_holds_nul(tool_input_label(path));
    return FALSE;
}

gboolean tool_read_input(const char *path, tool_input *input)
{
    const char *encoding;

    if (!tool_read_bytes(path, input))
        return FALSE;
    /* A UTF-16 document has a NUL byte in its very '<', so input without one needs no conversion.
       Empty input passes too and is left to the parser. */
    if (memchr(input->bytes, '\0', input->length) == NULL)
        return TRUE;
    encoding = utf16_encoding_name(input->bytes, input->length);
    if (encoding == NULL) {
        say_holds_nul(input->label);
    } else if (utf16_well_formed(input, TRUE) && convert_utf16(input, encoding)) {
        return TRUE;
    }
    tool_clear_input(input);
    return FALSE;
}

tagtree_node *tool_parse(const char *text, gboolean no_ns, log_watch *watch)
{
    /* The count runs on from one parse to the next, so only its change matters: 2 before and 3
       after is a failure even when a tree came back. */
    unsigned warnings_before = watch->warnings;
    tagtree_node *root = no_ns ? tagtree_parse_string_no_ns(text) : tagtree_parse_string(text);

    if (watch->warnings != warnings_before || root == NULL) {
        tagtree_free_tree(root);
        return NULL;
    }
    return root;
}

tagtree_node *tool_parse_input(const tool_input *input, gboolean no_ns, log_watch *watch)
{
    unsigned located = watch->located;
    tagtree_node *root;

    /* A parse error is said once, where it is, as check says it. */
    watch->label = input->label;
    root = tool_parse(input->bytes, no_ns, watch);
    watch->label = NULL;
    /* The general message is for failures that raised no located one, so that the same error is
       not said twice. */
    if (root == NULL && watch->located == located)
        fprintf(stderr, "tagtree: %s: not a well-formed XML document\n", input->label);
    return root;
}
