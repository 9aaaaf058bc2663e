// printf-style logging into an operational log region.
#pragma once

#include <memory>
#include <string>

#include "sdk/lib/operd/region.hpp"

namespace sdk::operd {

// Each method logs at a fixed severity, from 1 for err to 5 for trace; the region keeps those up
// to its threshold.
class logger {
public:
    explicit logger(const std::string &name);
    static std::shared_ptr<logger> create(const std::string &name);

    // The format is argument 2 because the implicit this counts as argument 1.
    [[gnu::format(printf, 2, 3)]] void err(const char *fmt, ...);
    [[gnu::format(printf, 2, 3)]] void warn(const char *fmt, ...);
    [[gnu::format(printf, 2, 3)]] void info(const char *fmt, ...);
    [[gnu::format(printf, 2, 3)]] void debug(const char *fmt, ...);
    [[gnu::format(printf, 2, 3)]] void trace(const char *fmt, ...);

private:
    producer_ptr producer_;
};
using logger_ptr = std::shared_ptr<logger>;

}    // namespace sdk::operd
