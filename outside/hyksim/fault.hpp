// Every fallible kernel call goes through the call log under its own name,
// so that a test can fail it (callrecord::fail_nth) and count it.
#pragma once

#include <string_view>
#include <utility>

#include "callrecord/callrecord.hpp"

namespace hyksim {

template <typename Call>
auto
fallible (std::string_view name, Call &&call) -> decltype(call())
{
    return callrecord::serve(name, "", std::forward<Call>(call));
}

}    // namespace hyksim
