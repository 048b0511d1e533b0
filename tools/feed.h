/* SPDX-License-Identifier: MIT */
/* feed.h: expat in the tool's reading modes, fed in bounded pieces so that
 * its own buffer stays small whatever the size of the document. */
#ifndef TAGTREE_TOOL_FEED_H
#define TAGTREE_TOOL_FEED_H

#include <stdio.h>

#include <expat.h>
#include <glib.h>

/* A parser in plain mode, or namespace-aware with the library's separator;
 * it reads the encodings the library reads. */
XML_Parser tool_parser_create(gboolean no_ns);

/* Parses text (length bytes) as the whole document; false when expat
 * rejects it (or stopped it). */
gboolean tool_feed(XML_Parser parser, const char *text, gsize length);

/* Parses the whole of stream; false when expat rejects it or the stream
 * cannot be read (*read_failed is set then, errno says why). */
gboolean tool_feed_stream(XML_Parser parser, FILE *stream, gboolean *read_failed);

/* "tagtree: LABEL:LINE:COLUMN: MESSAGE" for the parser's error. */
void tool_report_expat_error(XML_Parser parser, const char *label);

#endif /* TAGTREE_TOOL_FEED_H */
