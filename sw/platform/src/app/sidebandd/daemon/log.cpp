/*
 * Turns printf-style messages and SDK traces into spdlog records and hands them to the system log
 * through a replaceable set of three functions. log and trace_cb both format in vlog, which passes
 * the text to the logger in g_logger; its sink applies the pattern and calls the writer in
 * g_writer. make_logger has to run first, as vlog drops messages while g_logger is empty. Both
 * globals are read and replaced atomically, so a swap may happen while other threads log.
 */
#include "sidebandd/log.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <syslog.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace sidebandd {

namespace {

constexpr char k_logger_name[] = "ncsi.log";
constexpr size_t k_message_max = 1024;

const syslog_writer_s k_system_writer = {
    [](const char *ident, int option, int facility) { openlog(ident, option, facility); },
    [](int priority, const char *format, const char *message) {
        syslog(priority, format, message);
    },
    [] { closelog(); },
};
std::atomic<const syslog_writer_s *> g_writer{&k_system_writer};

constexpr const char *k_level_names[] = {"trace", "debug",    "info", "warning",
                                         "error", "critical", "off"};
// The names SIDEBANDD_LOG_LEVEL takes, by level.
constexpr const char *k_env_names[] = {"trace", "debug",    "info", "warn",
                                       "error", "critical", "off"};
// Indexed by spdlog level, so the order must follow that enum: err is 4 and gives LOG_ERR.
constexpr int k_priorities[] = {LOG_DEBUG, LOG_DEBUG, LOG_INFO, LOG_WARNING,
                                LOG_ERR,   LOG_CRIT,  LOG_INFO};

class syslog_sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit syslog_sink(std::string ident) : ident_(std::move(ident)) {}

protected:
    void sink_it_(const spdlog::details::log_msg &msg) override
    {
        spdlog::memory_buf_t text;
        formatter_->format(msg, text);
        std::string message(text.data(), text.size());
        const syslog_writer_s *w = g_writer.load();
        // openlog may keep the pointer instead of copying the text, so the name lives in the sink;
        // base_sink's mutex keeps two threads' open, write and close from interleaving.
        w->open(ident_.empty() ? nullptr : ident_.c_str(), 0, LOG_DAEMON);
        // The fixed "%s" keeps percent signs in the message from being read as conversions.
        w->write(k_priorities[msg.level], "%s", message.c_str());
        w->close();
    }
    void flush_() override {}

private:
    std::string ident_;
};

std::shared_ptr<spdlog::logger> g_logger;

}    // namespace

void
set_syslog_writer (const syslog_writer_s *writer)
{
    // Only the pointer is stored, so the caller's struct must outlive its use by the sink.
    g_writer = writer ? writer : &k_system_writer;
}

int
level_from_env (void)
{
    const char *text = getenv("SIDEBANDD_LOG_LEVEL");
    // The index is the level: "warn" gives 3, while "warning" matches nothing and falls back to
    // info.
    for (int level = 0; text && level < static_cast<int>(std::size(k_env_names)); level++) {
        if (strcmp(text, k_env_names[level]) == 0) {
            return level;
        }
    }
    return k_default_level;
}

const char *
level_name (int level)
{
    return level >= 0 && level < static_cast<int>(std::size(k_level_names)) ? k_level_names[level]
                                                                             : "unknown";
}

std::shared_ptr<spdlog::logger>
make_logger (void)
{
    auto sink = std::make_shared<syslog_sink>(k_logger_name);
    auto made = std::make_shared<spdlog::logger>(k_logger_name, sink);
    made->set_pattern("%+");
    made->set_level(spdlog::level::info);
    made->flush_on(spdlog::level::info);
    spdlog::drop(k_logger_name);
    spdlog::set_default_logger(made);
    std::atomic_store(&g_logger, made);
    return made;
}

spdlog::logger *
logger (void)
{
    return std::atomic_load(&g_logger).get();
}

namespace {

void
vlog (int level, const char *fmt, va_list args)
{
    char text[k_message_max];
    // Longer text is cut to 1023 characters and the terminator.
    vsnprintf(text, sizeof(text), fmt, args);
    if (auto l = std::atomic_load(&g_logger)) {
        // Passed as an argument to "{}", so braces in the text are not taken as spdlog
        // placeholders.
        l->log(static_cast<spdlog::level::level_enum>(level), "{}", text);
    }
}

}    // namespace

void
log (int level, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vlog(level, fmt, args);
    va_end(args);
}

int
trace_cb (uint32_t, sdk::types::trace_level_e level, const char *fmt, ...)
{
    int to;
    switch (level) {
    case sdk::types::TRACE_LEVEL_ERR:
        to = spdlog::level::err;
        break;
    case sdk::types::TRACE_LEVEL_INFO:
        to = spdlog::level::info;
        break;
    default:
        return 0;
    }
    va_list args;
    va_start(args, fmt);
    vlog(to, fmt, args);
    va_end(args);
    return 0;
}

}    // namespace sidebandd
