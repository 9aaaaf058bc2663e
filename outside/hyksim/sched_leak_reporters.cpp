// The scheduling services' parts of the kernel's leak report.
#include "kernel_state.hpp"
#include "sched_leaks.hpp"

namespace {

// Registers the leak reporters of the locks, worlds, timers and helper queues, each with a name, a
// function that lists what is left and one that releases it. The template turns a function that
// fills a list of lines into one that adds them to the kernel's report.
template <void (*Lines)(hyksim::LeakLines *)>
void report(const char *subsystem, hyksim::leak_report *out) {
  hyksim::LeakLines lines;
  Lines(&lines);
  for (std::string &line : lines) out->add(subsystem, std::move(line));
}

// Constructing these objects does the registering, so it happens during static initialization with
// no call from elsewhere.
const hyksim::leak_reporter_registration registrations[] = {
    hyksim::leak_reporter_registration(
        {"locks", [](hyksim::leak_report *r) { report<hyksim_locks_leaks>("locks", r); },
         hyksim_locks_reclaim}),
    hyksim::leak_reporter_registration(
        {"worlds", [](hyksim::leak_report *r) { report<hyksim_worlds_leaks>("worlds", r); },
         hyksim_worlds_reclaim}),
    hyksim::leak_reporter_registration(
        {"timers", [](hyksim::leak_report *r) { report<hyksim_timers_leaks>("timers", r); },
         hyksim_timers_reclaim}),
    hyksim::leak_reporter_registration(
        {"helper queues",
         [](hyksim::leak_report *r) { report<hyksim_helpers_leaks>("helper queues", r); },
         hyksim_helpers_reclaim}),
};

}  // namespace
