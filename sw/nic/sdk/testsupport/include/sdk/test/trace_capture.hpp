// Keeps the messages of the SDK trace hook while it is installed, for tests
// that check what a library logged. Libraries log from their own threads
// while the test reads: the messages are kept and read under a lock.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/trace.hpp"

namespace sdk::test {

class trace_capture {
public:
    // With echo, every message is also written to standard error, where
    // death tests look for it.
    explicit trace_capture(bool echo = false)
    {
        clear();
        echo_() = echo;
        sdk::lib::logger::trace_cb_ = keep;
    }
    ~trace_capture() { sdk::lib::logger::trace_cb_ = nullptr; }
    trace_capture(const trace_capture &) = delete;
    trace_capture &operator=(const trace_capture &) = delete;

    std::vector<std::string> messages(void) const
    {
        std::lock_guard<std::mutex> guard(lock_());
        std::vector<std::string> texts;
        for (const auto &m : messages_()) {
            texts.push_back(m.text);
        }
        return texts;
    }
    // The messages of `level` and the more serious ones (errors are 1).
    std::vector<std::string> messages_up_to(sdk::types::trace_level_e level) const
    {
        std::lock_guard<std::mutex> guard(lock_());
        std::vector<std::string> texts;
        for (const auto &m : messages_()) {
            if (m.level <= level) {
                texts.push_back(m.text);
            }
        }
        return texts;
    }
    void clear(void)
    {
        std::lock_guard<std::mutex> guard(lock_());
        messages_().clear();
    }
    // True when a message contains text.
    bool logged(const std::string &text) const
    {
        std::lock_guard<std::mutex> guard(lock_());
        for (const auto &m : messages_()) {
            if (m.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    struct message_s {
        sdk::types::trace_level_e level;
        std::string text;
    };
    static std::vector<message_s> &messages_(void)
    {
        static std::vector<message_s> messages;
        return messages;
    }
    static std::mutex &lock_(void)
    {
        static std::mutex lock;
        return lock;
    }
    static bool &echo_(void)
    {
        static bool echo;
        return echo;
    }
    static int keep(uint32_t, sdk::types::trace_level_e level, const char *fmt, ...)
    {
        char buf[1024];
        va_list args;
        va_start(args, fmt);
        vsnprintf(buf, sizeof(buf), fmt, args);
        va_end(args);
        {
            std::lock_guard<std::mutex> guard(lock_());
            messages_().push_back({level, buf});
        }
        return echo_() ? fprintf(stderr, "%s\n", buf) : 0;
    }
};

}    // namespace sdk::test
