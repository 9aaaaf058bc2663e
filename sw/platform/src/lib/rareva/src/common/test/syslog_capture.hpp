// The device manager's log lines as the system log would get them, for
// tests: the loggers made at debug level, every line kept in order.
#pragma once

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "rareva/logger.hpp"
#include "sdk/lib/syslog_sink.hpp"

namespace devemu_test {

struct syslog_line_s {
    std::string ident;
    int priority;
    std::string text;
};

class syslog_capture {
public:
    explicit syslog_capture(const char *level = "debug")
    {
        utils::syslog_sink::set_writer(
            [this](const std::string &ident, int priority, const std::string &text) {
                std::lock_guard<std::mutex> guard(lock_);
                lines_.push_back({ident, priority, text});
            });
        setenv("RAREVA_LOG_LEVEL", level, 1);
        utils::logger::init();
        clear();
    }
    ~syslog_capture() { utils::syslog_sink::set_writer(nullptr); }

    std::vector<syslog_line_s> lines(void)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }
    void clear(void)
    {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.clear();
    }
    // How many lines end with the text (the pattern puts level and time first).
    size_t count(const std::string &text)
    {
        size_t n = 0;
        for (const auto &line : lines()) {
            if (line.text.size() >= text.size() &&
                line.text.compare(line.text.size() - text.size(), text.size(), text) == 0) {
                n++;
            }
        }
        return n;
    }

private:
    std::mutex lock_;
    std::vector<syslog_line_s> lines_;
};

}    // namespace devemu_test
