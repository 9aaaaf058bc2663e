// The API core's calls are logged with their arguments and may be made to
// fail once, through the call log that the stand-ins share.
#pragma once

#include <cstdint>
#include <string>

#include "callrecord/callrecord.hpp"

namespace api {

// For a call that returns an object: an injected failure of any result
// returns null; the log keeps the address.
template <typename T, typename Fn>
T *
served_ptr (const char *call, std::string args, Fn &&fn)
{
    int64_t result = 0;
    T *ptr = nullptr;
    if (!callrecord::take_failure(call, &result)) {
        ptr = fn();
        result = reinterpret_cast<int64_t>(ptr);
    }
    callrecord::record(call, std::move(args), result);
    return ptr;
}

}    // namespace api
