/*
 * Turns each spdlog message into one system log entry. The sink formats the message, drops one
 * trailing line end, maps the level to a syslog priority and passes the text on with its ident. It
 * goes to the installed writer, or to syslog when there is none. That writer is shared by the
 * whole process.
 */
#include "syslog_sink.hpp"

#include <syslog.h>

#include "hostbusdcli/logger.hpp"

namespace hostbusd {

namespace {

std::mutex g_writer_lock;
syslog_writer_t g_writer;

}    // namespace

void
set_syslog_writer (syslog_writer_t writer)
{
    std::lock_guard<std::mutex> guard(g_writer_lock);
    g_writer = std::move(writer);
}

syslog_sink::syslog_sink (std::string ident) : ident_(std::move(ident))
{
}

int
syslog_sink::priority (spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
        return LOG_DEBUG;
    case spdlog::level::info:
        return LOG_INFO;
    case spdlog::level::warn:
        return LOG_WARNING;
    case spdlog::level::err:
        return LOG_ERR;
    default:
        return LOG_CRIT;
    }
}

void
syslog_sink::sink_it_ (const spdlog::details::log_msg &msg)
{
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::string text(formatted.data(), formatted.size());
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const int prio = priority(msg.level);
    // Held through the write as well: openlog and closelog change process-wide state, and a writer
    // must not be replaced while it runs. The mutex is not recursive, so a writer must not call
    // set_syslog_writer.
    std::lock_guard<std::mutex> guard(g_writer_lock);
    if (g_writer) {
        g_writer(ident_, prio, text);
        return;
    }
    // openlog may keep the pointer and not the text; ident_ lives past closelog.
    openlog(ident_.c_str(), LOG_PID, LOG_DAEMON);
    syslog(prio, "%s", text.c_str());
    closelog();
}

void
syslog_sink::flush_ (void)
{
}

}    // namespace hostbusd
