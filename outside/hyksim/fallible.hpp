// Every fallible kernel call is served through the call record under its
// own name, so that a test can fail it (statuses fail with the injected
// code, pointers with null).
#pragma once

#include <string_view>
#include <utility>

#include "callrecord/callrecord.hpp"
#include "hyk/sched_types.h"

namespace hyksim {

template <typename Call>
HYK_ReturnStatus fallible(std::string_view name, Call &&call) {
  return callrecord::serve(name, "", std::forward<Call>(call));
}

template <typename Call>
auto fallible_pointer(std::string_view name, Call &&call) -> decltype(call()) {
  if (!callrecord::watched()) return call();
  int64_t injected = 0;
  auto *result = callrecord::take_failure(name, &injected) ? nullptr : call();
  callrecord::record(name, "", result != nullptr);
  return result;
}

}  // namespace hyksim
