// The fault sweep: a scenario run once to count each fallible call by
// name, then again once per (name, n) with the nth call of that name
// failing; after every run the leak report must be empty.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hyksim {

struct sweep_result_s {
    uint32_t runs = 0;                    // the counting run included
    std::vector<std::string> failures;    // "name:n: leak report", one per leaking run
};

sweep_result_s fault_sweep(const std::function<void(void)> &scenario);

}    // namespace hyksim
