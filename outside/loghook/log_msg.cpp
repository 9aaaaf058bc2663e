/*
 * Stores wanted messages and echoes them to standard error, with one mutex guarding both the
 * verbosity and the list.
 */
#include "logmsg/log_msg.hpp"

#include <cstdio>

LogMsg::LogMsg() = default;

LogMsg::~LogMsg() = default;

std::shared_ptr<LogMsg>
LogMsg::Instance (void)
{
    // Made on first use, by one thread when several ask at once.
    static std::shared_ptr<LogMsg> instance = std::make_shared<LogMsg>();
    return instance;
}

bool
LogMsg::is_wanted (int level)
{
    std::lock_guard<std::mutex> hold(lock_);
    return level <= verbosity_;
}

void
LogMsg::msg (const std::string &text, int level)
{
    std::lock_guard<std::mutex> hold(lock_);
    // Tested again because the verbosity may change between is_wanted and msg; at verbosity 1 a
    // level 2 message is dropped.
    if (level <= verbosity_) {
        messages_.push_back(text);
        fputs(text.c_str(), stderr);
    }
}

void
LogMsg::set_verbosity (int verbosity)
{
    std::lock_guard<std::mutex> hold(lock_);
    verbosity_ = verbosity;
}

std::vector<std::string>
LogMsg::messages (void)
{
    std::lock_guard<std::mutex> hold(lock_);
    // The copy is made under the lock, so callers can walk it while others log.
    return messages_;
}

void
LogMsg::clear (void)
{
    std::lock_guard<std::mutex> hold(lock_);
    messages_.clear();
}
