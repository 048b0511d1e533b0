/* SPDX-License-Identifier: MIT */
/* input.h: a document's bytes for the tool, from a file or standard input,
 * and the library's tree of them. */
#ifndef TAGTREE_TOOL_INPUT_H
#define TAGTREE_TOOL_INPUT_H

#include "tool.h"

typedef struct {
    const char *label; /* the path, or "standard input" */
    char *bytes;       /* NUL-terminated; UTF-8 when from_utf16 */
    gsize length;
    gboolean from_utf16; /* read as UTF-16 and converted to UTF-8 */
    gboolean borrowed;   /* the bytes belong to an edit's target */
} tool_input;

const char *tool_input_label(const char *path);

/* The whole input, a file or standard input for "-", in input; false after
 * saying why when it cannot be read. */
gboolean tool_read_bytes(const char *path, tool_input *input);

/* The same, made ready for the library, which reads a string up to its
 * first NUL byte: a UTF-16 document (a byte-order mark, or '<' and a NUL
 * byte in either order) is converted to UTF-8, its declaration saying so;
 * any other input holding a NUL byte is refused rather than cut short. */
gboolean tool_read_input(const char *path, tool_input *input);

/* Whether bytes read from path as a document to edit can be: no NUL byte
 * (UTF-16 is read, not edited); says why not. */
gboolean tool_text_ok(const char *path, const char *bytes, gsize length);

/* The whole of fd from where it stands, with a NUL after it, in memory
 * asked for with g_try_malloc (size_hint: the size fstat gave, or 0);
 * false with errno set when it cannot be read, ENOMEM when it does not
 * fit. */
gboolean tool_read_descriptor(int fd, gsize size_hint, char **bytes, gsize *length);

/* Says that the input at label could not be read, for the errno error. */
void tool_say_unread(const char *label, int error);

void tool_clear_input(tool_input *input);

/* The tree of text, or null when it is not well-formed (the partial tree
 * is released): a warning logged during the parse says so. */
tagtree_node *tool_parse(const char *text, gboolean no_ns, log_watch *watch);

/* The input's tree, or null after saying that it is not well-formed
 * ("LABEL:LINE:COLUMN: MESSAGE" for a parse error). */
tagtree_node *tool_parse_input(const tool_input *input, gboolean no_ns, log_watch *watch);

#endif /* TAGTREE_TOOL_INPUT_H */
