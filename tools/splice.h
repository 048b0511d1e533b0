/* splice.h: editing a document's bytes in place. The byte spans of every
 * element come from expat's own positions, in document order, which is the
 * order of the library's depth walk; an edit becomes a list of splices on
 * the original text, checked afterwards by reading the result back. */
#ifndef TAGTREE_TOOL_SPLICE_H
#define TAGTREE_TOOL_SPLICE_H

#include <glib.h>

#include "tool.h"
#include "xml_name.h"

typedef struct {
    gsize start, start_length; /* the start tag, or the empty-element tag */
    gsize end, end_length;     /* the end tag; end_length 0 for an empty-element tag */
    guint scope;               /* innermost namespace binding in effect: index + 1, 0 none */
} element_span;

typedef struct {
    char *prefix; /* null for the default namespace */
    char *uri;    /* "" when the default is undeclared */
    guint outer;  /* the binding in effect around it: index + 1, 0 none */
} ns_binding;

typedef struct {
    const char *text; /* borrowed: the document's bytes */
    gsize length;
    gboolean no_ns;
    GArray *elements;     /* element_span */
    GArray *bindings;     /* ns_binding */
    char *encoding;       /* as declared, or null */
    const char *line_end; /* "\r\n" when the document's first line ends so */
} doc_map;

typedef struct {
    gsize name_start, name_end;
    gsize value_start, value_end; /* inside the quotes */
    char quote;
    gsize lead; /* where the white space before the name starts */
} raw_attribute;

typedef struct {
    gsize qname_start, qname_end;
    GArray *attributes; /* raw_attribute, as written */
    gsize tail;         /* end of the last name or value: where a new one goes */
    gboolean empty;     /* ends with "/>" */
} start_tag;

typedef struct {
    gsize at, length; /* the bytes replaced */
    char *bytes;      /* what replaces them */
} splice;

/* A mapped document's elements by node, for naming attributes on them. */
typedef struct {
    const doc_map *map;
    GHashTable *index; /* node -> its position in document order, + 1 */
} doc_lookup;

/* positions.c */
GHashTable *number_elements(tagtree_node *root);
char *resolve_prefixed_name(tagtree_node *node, const char *name, gpointer lookup);
gboolean map_document(doc_map *map, const char *text, gsize length, gboolean no_ns);
void clear_doc_map(doc_map *map);
gboolean read_start_tag(const doc_map *map, guint k, start_tag *tag);
void clear_start_tag(start_tag *tag);
const char *lookup_prefix(const doc_map *map, guint scope, const char *prefix, gsize length);
const char *prefix_for_uri(const doc_map *map, guint scope, const char *uri);
char *tree_attribute_name(const doc_map *map, guint scope, const char *raw, gsize length,
                          gboolean *declaration);

/* splice.c */
char *escape_for_attribute(const char *value, char quote);
char *escape_for_text(const char *text);
void add_splice(GArray *splices, gsize at, gsize length, char *bytes);
GString *apply_splices(const char *text, gsize length, GArray *splices);
void free_splices(GArray *splices);
gsize element_end(const element_span *span);
gboolean line_of_its_own(const char *text, gsize length, gsize *from, gsize *to);
char *indentation_before(const char *text, gsize at);

/* verify.c */
gboolean text_as_read(const char *escaped, gboolean no_ns, log_watch *watch, char **text);
gboolean reads_back(const char *text, const tagtree_node *expected, gboolean no_ns,
                    gboolean keep_ns_reading, log_watch *watch);

#endif /* TAGTREE_TOOL_SPLICE_H */
