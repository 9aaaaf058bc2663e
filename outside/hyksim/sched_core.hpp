// The scheduler state every blocking service shares: one mutex and one
// condition over world waits, semaphores, timers and helper queues, and the
// clock that every time-out follows.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace hyksim::sched {

constexpr uint64_t kNoDeadline = UINT64_MAX;

std::mutex &mutex();
// Notified (all) at every change a waiter may look for, and at every clock step.
std::condition_variable &changed();

uint64_t now_ns();
uint64_t deadline_after_us(uint64_t us);

// Waits under lk (on mutex()) until ready() or the clock reaches deadline;
// returns ready().
bool wait_until(std::unique_lock<std::mutex> &lk, uint64_t deadline_ns,
                const std::function<bool()> &ready);

// Under mutex(): the thread is blocked in wait_until. clock_advance waits
// for every wait that its step ends, so work whose thread waits here is not
// due until that wait ends.
bool is_waiting(std::thread::id thread);

// Threads that take part in the virtual clock's auto mode: it jumps only
// while every participant waits in wait_until. Worlds, timer runners and
// helper workers are participants from their creation to their end. Under
// mutex(): add_participant when the thread is made, remove_participant on
// the thread as it ends; enter_as_participant first thing on the thread.
void add_participant();
void enter_as_participant();
void remove_participant();

// Something that runs work at deadlines: clock_advance returns only once
// no source has work due (due(now) false); checked under mutex().
using DueCheck = std::function<bool(uint64_t now_ns)>;
int add_due_source(DueCheck due);
void remove_due_source(int id);

// Aborts with the call's name when the caller may not sleep: under a spin
// lock other than allowed, or with preemption disabled.
void check_may_sleep(const char *call, const void *allowed_spinlock = nullptr);
[[noreturn]] void fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace hyksim::sched
