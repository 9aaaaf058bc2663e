/*
 * Runs a scenario once while recording its calls, then reruns it with one recorded call failing
 * each time, and checks for leaks after each run. A scenario that makes one call twice and another
 * once gets four runs. It must therefore bear being run repeatedly.
 */
#include "hyksim/fault_sweep.hpp"

#include <map>

#include "callrecord/callrecord.hpp"
#include "hyksim/kernel.hpp"

namespace hyksim {

namespace {

// What a failed status call answers; pointer calls fail with null.
constexpr int64_t kInjected = HYK_NO_MEMORY;

void
check_run (const std::string &label, sweep_result_s *result)
{
    result->runs++;
    const leak_report report = leaks();
    if (!report.empty()) {
        result->failures.push_back(label + ": " + report.text());
        // Reclaimed at once, so that one run's leaks are not reported against the next.
        reclaim_leaks();
    }
}

}    // namespace

sweep_result_s
fault_sweep (const std::function<void(void)> &scenario)
{
    sweep_result_s result;
    callrecord::reset();
    callrecord::log_start();
    scenario();
    std::map<std::string, uint32_t> counts;
    for (const callrecord::call_s &c : callrecord::calls()) {
        counts[c.name]++;
    }
    callrecord::reset();
    check_run("no failure", &result);
    for (const auto &[name, count] : counts) {
        for (uint32_t n = 1; n <= count; n++) {
            callrecord::fail_nth(name, kInjected, n);
            scenario();
            callrecord::reset();
            check_run(name + ":" + std::to_string(n), &result);
        }
    }
    return result;
}

}    // namespace hyksim
