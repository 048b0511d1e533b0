// SPDX-License-Identifier: MIT
// Saving a tree to a file through the durable writer.
#include "base/messages.h"
#include "stowage.h"
#include "write/output_buffer.h"
#include "write/serializer.h"

extern "C" {

// Builds the whole text in memory before the file is touched, so a subtree that cannot be
// serialized leaves whatever is at path as it was. Nothing is returned: failures and warnings go
// to the log.
void tagtree_save_file(tagtree_node *node, const char *path) noexcept
{
    if (!node || !path || node->parent) {
        tagtree::log(tagtree::log_message::save_illegal_parameter);
        return;
    }
    tagtree::output_buffer out;
    if (char *reason = tagtree::serialize_subtree(out, node, false)) {
        tagtree::log(tagtree::log_message::save_failed, path, reason);
        g_free(reason);
        return;
    }
    // Taken before release() gives the text away; from then on this function owns it.
    const gssize length = static_cast<gssize>(out.size());
    char *text = out.release();
    GError *error = nullptr;
    if (!stowage_set_file_contents_with_sync(path, text, length, &error)) {
        tagtree::log(tagtree::log_message::save_failed, path,
                     error && error->message ? error->message : "unknown error");
    } else if (error) {
        // Saved, with something the caller should know.
        tagtree::log(tagtree::log_message::save_warning, path,
                     error->message ? error->message : "unknown warning");
    }
    // Reached on success, warning and failure alike; g_clear_error accepts an error that was never
    // set.
    g_clear_error(&error);
    g_free(text);
}

}  // extern "C"
