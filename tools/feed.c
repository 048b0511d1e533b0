/* SPDX-License-Identifier: MIT */
/* Feeding expat in bounded pieces. */
#include "feed.h"

#include "tagtree.h"
#include "unknown_encoding.h"

/* Large enough that expat's per-call work does not show, small enough
 * that its buffer stays well under a megabyte or two. */
enum { PIECE = 256 * 1024 };

XML_Parser tool_parser_create(gboolean no_ns)
{
    XML_Parser parser =
        no_ns ? XML_ParserCreate(NULL) : XML_ParserCreateNS(NULL, TAGTREE_NAMESPACE_SEPARATOR);

    /* g_error aborts the process, so callers never get a null parser. */
    if (parser == NULL)
        g_error("cannot create an XML parser: out of memory");
    XML_SetUnknownEncodingHandler(parser, tool_describe_encoding, NULL);
    return parser;
}

gboolean tool_feed(XML_Parser parser, const char *text, gsize length)
{
    gsize done = 0;

    /* The strict comparison leaves the last 0 to PIECE bytes for the final call, so its length
       fits an int and even an empty text gets a call marked final. For example, 600 KiB goes as
       256, 256 and 88 KiB. */
    while (length - done > PIECE) {
        if (XML_Parse(parser, text + done, PIECE, 0) != XML_STATUS_OK)
            return FALSE;
        done += PIECE;
    }
    return XML_Parse(parser, text + done, (int)(length - done), 1) == XML_STATUS_OK;
}

gboolean tool_feed_stream(XML_Parser parser, FILE *stream, gboolean *read_failed)
{
    *read_failed = FALSE;
    for (;;) {
        /* Reading straight into expat's own buffer saves a copy; it must be asked for anew before
           each XML_ParseBuffer. */
        void *buffer = XML_GetBuffer(parser, PIECE);
        size_t got;

        if (buffer == NULL)
            return FALSE;
        got = fread(buffer, 1, PIECE, stream);
        /* A short count alone may just mean the end of the stream; ferror tells a failure apart. */
        if (got < PIECE && ferror(stream)) {
            *read_failed = TRUE;
            return FALSE;
        }
        /* Only an empty read marks the end, so a short piece is parsed as one with more to come. */
        if (XML_ParseBuffer(parser, (int)got, got == 0) != XML_STATUS_OK)
            return FALSE;
        if (got == 0)
            return TRUE;
    }
}

void tool_report_expat_error(XML_Parser parser, const char *label)
{
    /* Expat counts lines from 1 but columns from 0. */
    fprintf(stderr, "tagtree: %s:%lu:%lu: %s\n", label,
            (unsigned long)XML_GetCurrentLineNumber(parser),
            (unsigned long)XML_GetCurrentColumnNumber(parser),
            XML_ErrorString(XML_GetErrorCode(parser)));
}
