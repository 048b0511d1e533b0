// SPDX-License-Identifier: MIT
// Records default-domain log messages for the tests.
#include "support/log_capture.h"

LogCapture::LogCapture()
{
    handler_id_ = g_log_set_handler(
        nullptr,
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
        &LogCapture::record, this);
    // A test build may run with G_DEBUG=fatal-warnings; the captured
    // warnings are expected, so they must not abort.
    old_fatal_mask_ = g_log_set_fatal_mask(nullptr, G_LOG_LEVEL_ERROR);
}

LogCapture::~LogCapture()
{
    g_log_set_fatal_mask(nullptr, old_fatal_mask_);
    g_log_remove_handler(nullptr, handler_id_);
}

std::vector<std::string> LogCapture::at(GLogLevelFlags level) const
{
    std::vector<std::string> texts;
    for (const auto &m : messages_)
        if (m.level == level)
            texts.push_back(m.text);
    return texts;
}

void LogCapture::record(const gchar *, GLogLevelFlags level, const gchar *message, gpointer self)
{
    auto *capture = static_cast<LogCapture *>(self);
    capture->messages_.push_back(
        {static_cast<GLogLevelFlags>(level & G_LOG_LEVEL_MASK), message ? message : ""});
}
