// SPDX-License-Identifier: MIT
// Captures what the library logs in the default domain, for checking
// message texts and levels.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

struct LoggedMessage {
    GLogLevelFlags level;  // one of G_LOG_LEVEL_*, flags stripped
    std::string text;
};

// While alive, every message of the default (null) domain is recorded
// instead of printed. Nothing is fatal: warnings and criticals only record.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const std::vector<LoggedMessage> &messages() const { return messages_; }
    // The texts logged at exactly this level, in order.
    std::vector<std::string> at(GLogLevelFlags level) const;
    void clear() { messages_.clear(); }

private:
    static void record(const gchar *domain, GLogLevelFlags level, const gchar *message,
                       gpointer self);
    std::vector<LoggedMessage> messages_;
    guint handler_id_;
    GLogLevelFlags old_fatal_mask_;
};
