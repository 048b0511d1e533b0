/* SPDX-License-Identifier: MIT */
/* The XML facts the library and the tool share, used from strict C: the
 * UTF-16 start rule on a table of first bytes, each given in a buffer of
 * exactly its size, so that a look past the end shows under a checker;
 * the xml:space names and the indentation step as the library reads and
 * writes them. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/xml_facts.h"
#include "tagtree.h"

int main(void)
{
    static const struct {
        const char *label;
        const char *bytes;
        size_t size;
        enum tagtree_utf16_start expected;
    } cases[] = {
        {"empty", "", 0, TAGTREE_UTF16_NONE},
        {"a lone '<'", "<", 1, TAGTREE_UTF16_NONE},
        {"a lone NUL", "\0", 1, TAGTREE_UTF16_NONE},
        {"UTF-8", "<a/>", 4, TAGTREE_UTF16_NONE},
        {"UTF-8 mark", "\xef\xbb\xbf<a/>", 7, TAGTREE_UTF16_NONE},
        {"little-endian mark", "\xff\xfe", 2, TAGTREE_UTF16_LITTLE_ENDIAN},
        {"'<' NUL", "<\0a\0", 4, TAGTREE_UTF16_LITTLE_ENDIAN},
        {"big-endian mark", "\xfe\xff", 2, TAGTREE_UTF16_BIG_ENDIAN},
        {"NUL '<'", "\0<\0a", 4, TAGTREE_UTF16_BIG_ENDIAN},
        {"NUL 'a'", "\0a", 2, TAGTREE_UTF16_NONE},
    };
    int failures = 0;
    size_t i;

    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        char *exact = malloc(cases[i].size ? cases[i].size : 1);
        if (!exact)
            return 1;
        memcpy(exact, cases[i].bytes, cases[i].size);
        if (tagtree_utf16_start_of(exact, cases[i].size) != cases[i].expected) {
            fprintf(stderr, "%s: not read as expected\n", cases[i].label);
            failures++;
        }
        free(exact);
    }
    /* The names and the step as the library reads and writes them. */
    {
        tagtree_node *ns = tagtree_parse_string("<r xml:space='preserve'><c/></r>");
        tagtree_node *plain = tagtree_parse_string_no_ns("<r xml:space='preserve'/>");
        char *xml = tagtree_get_xml(ns);
        char expected[64];

        snprintf(expected, sizeof expected, "<r %s=\"preserve\">\n%*s<c></c>\n</r>\n",
                 TAGTREE_XML_SPACE, TAGTREE_INDENT_STEP, "");
        if (!ns || !tagtree_get_attribute(ns, TAGTREE_XML_SPACE_NAMESPACED)) {
            fprintf(stderr, "a namespace-aware parse names xml:space otherwise\n");
            failures++;
        }
        if (!plain || !tagtree_get_attribute(plain, TAGTREE_XML_SPACE)) {
            fprintf(stderr, "a plain parse names xml:space otherwise\n");
            failures++;
        }
        if (!xml || strcmp(xml, expected) != 0) {
            fprintf(stderr, "written otherwise: %s\n", xml ? xml : "(null)");
            failures++;
        }
        g_free(xml);
        tagtree_free_tree(ns);
        tagtree_free_tree(plain);
    }
    return failures != 0;
}
