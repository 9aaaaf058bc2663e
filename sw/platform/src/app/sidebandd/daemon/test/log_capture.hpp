// For the daemon's tests: the system log writer replaced by one that keeps
// every message with its priority.
#pragma once

#include <syslog.h>

#include <mutex>
#include <string>
#include <vector>

#include "sidebandd/log.hpp"

namespace sidebandd::test {

// One message as handed to the system log writer, with its syslog priority.
struct logged_s {
    int priority;
    std::string text;
};

// The records are static and shared by all instances, and construction empties them. Destroying
// any instance uninstalls the writer, so captures should not overlap.
class log_capture {
public:
    log_capture()
    {
        clear();
        set_syslog_writer(&writer_);
        // The logger outlives a capture, so later captures reuse it.
        if (logger() == nullptr) {
            make_logger();
        }
    }
    ~log_capture() { set_syslog_writer(nullptr); }

    static void clear(void)
    {
        std::lock_guard<std::mutex> lock(mu_());
        lines_().clear();
        opens_().clear();
    }
    static std::vector<logged_s> lines(void)
    {
        std::lock_guard<std::mutex> lock(mu_());
        return lines_();
    }
    // The ident and facility of every open.
    static std::vector<std::pair<std::string, int>> opens(void)
    {
        std::lock_guard<std::mutex> lock(mu_());
        return opens_();
    }
    // Searches a copy, so the mutex is not held during the comparison.
    static bool logged(const std::string &text)
    {
        for (const auto &l : lines()) {
            if (l.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    // Function-local statics are built on first use, which makes them independent of the order of
    // static initialisation.
    static std::mutex &mu_(void)
    {
        static std::mutex mu;
        return mu;
    }
    static std::vector<logged_s> &lines_(void)
    {
        static std::vector<logged_s> lines;
        return lines;
    }
    static std::vector<std::pair<std::string, int>> &opens_(void)
    {
        static std::vector<std::pair<std::string, int>> opens;
        return opens;
    }
    // The lambdas capture nothing and so can reach only static data. A null ident is stored as an
    // empty string, because std::string cannot be built from null.
    static constexpr syslog_writer_s writer_ = {
        [](const char *ident, int, int facility) {
            std::lock_guard<std::mutex> lock(mu_());
            opens_().emplace_back(ident ? ident : "", facility);
        },
        [](int priority, const char *, const char *message) {
            std::lock_guard<std::mutex> lock(mu_());
            lines_().push_back({priority, message});
        },
        [] {},
    };
};

}    // namespace sidebandd::test
