// SPDX-License-Identifier: MIT
// Entity references whose text never reaches the tree: those that expat
// skips because their declaration was never read (it stands in an external
// DTD subset or parameter entity, which are not loaded), and references to
// external entities, which are not loaded either. Each is reported with a
// warning: in content as expat's callbacks give them, in attribute values
// (where expat has no callback) by a look at the start tag. The tree stays
// as expat builds it.
#pragma once

#include <expat.h>
#include <glib.h>

#include "base/containers.h"
#include "read/encodings.h"

namespace tagtree {

class skipped_entity_reporter {
public:
    skipped_entity_reporter() noexcept = default;
    ~skipped_entity_reporter()
    {
        if (names_)
            g_string_chunk_free(names_);
    }
    skipped_entity_reporter(const skipped_entity_reporter &) = delete;
    skipped_entity_reporter &operator=(const skipped_entity_reporter &) = delete;

    // expat's skipped-entity callback.
    static void report(XML_Parser parser, const XML_Char *name, bool is_parameter) noexcept;
    // expat's external-entity callback: reports the reference, loads nothing.
    static void report_external(XML_Parser parser, const XML_Char *context,
                                const XML_Char *system_id) noexcept;

    // A document type declaration began: from now on expat may skip.
    void doctype_started() noexcept { has_doctype_ = true; }
    void entity_declared(const XML_Char *name, bool is_parameter) noexcept;

    // Called at each start tag: reports the references in its attribute
    // values that expat left out. The tag is read in the document's
    // encoding, its names compared and reported in UTF-8.
    void check_start_tag(XML_Parser parser, const document_encoding &encoding) const noexcept
    {
        if (has_doctype_)
            scan_start_tag(parser, encoding);
    }

private:
    void scan_start_tag(XML_Parser parser, const document_encoding &encoding) const noexcept;

    // Without a document type declaration expat refuses an undeclared
    // entity; with one it may skip it.
    bool has_doctype_ = false;
    string_map<bool> declared_;      // general entities read
    GStringChunk *names_ = nullptr;  // their names
};

}  // namespace tagtree
