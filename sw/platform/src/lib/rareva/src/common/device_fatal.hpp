// A device that cannot get what it is built from must not be left half
// built and serving: the error line is written, then the process ends.
#pragma once

#include <cstdlib>

#include "rareva/fatal_end.hpp"
#include "rareva/logger.hpp"

template <typename... Args>
[[noreturn]] void
device_fatal (spdlog::format_string_t<Args...> fmt, Args &&...args)
{
    NIC_LOG_ERR(fmt, std::forward<Args>(args)...);
    if (auto log = utils::logger::logger()) {
        log->flush();
    }
    rareva::fatal_end();
    abort();    // an end that returned
}
