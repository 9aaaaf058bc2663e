/*
 * Formats each log message, strips its line end and hands it to a process-wide writer, which
 * set_writer can replace. The base class holds the sink's own mutex around sink_it_, while a
 * separate lock guards the writer.
 */
#include "sdk/lib/syslog_sink.hpp"

#include <syslog.h>

#include <utility>

namespace utils {

namespace {

void
write_system_log (const std::string &ident, int priority, const std::string &text)
{
    // openlog may keep the pointer, so ident must live until closelog.
    openlog(ident.empty() ? nullptr : ident.c_str(), 0, LOG_DAEMON);
    // The "%s" keeps percent signs in the text from being read as conversions.
    syslog(priority, "%s", text.c_str());
    closelog();
}

std::mutex writer_lock;
syslog_sink::writer_t active_writer = write_system_log;

syslog_sink::writer_t
current_writer (void)
{
    std::lock_guard<std::mutex> guard(writer_lock);
    // Returns a copy, so the writer runs without writer_lock and a concurrent set_writer cannot
    // destroy it mid-call.
    return active_writer;
}

}    // namespace

syslog_sink::syslog_sink(std::string ident) : ident_(std::move(ident)) {}

void
syslog_sink::set_writer (writer_t writer)
{
    std::lock_guard<std::mutex> guard(writer_lock);
    active_writer = writer ? std::move(writer) : writer_t(write_system_log);
}

int
syslog_sink::priority (spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
        return LOG_DEBUG;
    case spdlog::level::warn:
        return LOG_WARNING;
    case spdlog::level::err:
        return LOG_ERR;
    case spdlog::level::critical:
        return LOG_CRIT;
    // Takes info and any level not listed above.
    default:
        return LOG_INFO;
    }
}

void
syslog_sink::sink_it_ (const spdlog::details::log_msg &msg)
{
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::string text(formatted.data(), formatted.size());
    // The pattern ends every line with a newline; the system log adds its own.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    current_writer()(ident_, priority(msg.level), text);
}

}    // namespace utils
