// The serving thread's set-up: resident memory, its CPUs and priority,
// the loop monitor and the SerDes bus lock shared with the PCIe utility.
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "hostbusd/hostbusd.hpp"
#include "hostbusd/pciemgrenv.hpp"
#include "loophelpers/evutil.hpp"
#include "pciesvc/pciesys.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace {

// hostbusd_sys_init() runs once on the thread that will serve the loop, since the CPU mask and the
// priority are applied to the calling thread. Memory, CPU and priority failures are logged and
// start-up goes on, but failing to get the bus lock ends the process. The loop monitor and the bus
// lock both time themselves with now_us() and warn when a limit below, in microseconds, is passed.
constexpr size_t STACK_PREFAULT = 64 * 1024;
constexpr long EVMON_SLEEP_WARN_US = 100000;
constexpr long EVMON_HANDLERS_WARN_US = 2000;
constexpr long SBUS_LOCK_WARN_US = 2000;

long
now_us (void)
{
    timespec ts;
    // The monotonic clock keeps a change of the system time from showing up as a delay. 2 s and
    // 5000999 ns give 2005000.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000L + ts.tv_nsec / 1000;
}

// Kept out of line so that the 64 KiB array lives in a frame of its own, given back on return
// while its pages stay mapped. The volatile writes cannot be dropped as unused.
__attribute__((noinline)) void
stack_prefault (void)
{
    volatile char area[STACK_PREFAULT];
    const long page = sysconf(_SC_PAGESIZE);
    // One write per page is enough to fault it in: 16 writes with 4 KiB pages.
    for (size_t at = 0; at < sizeof(area); at += static_cast<size_t>(page)) {
        area[at] = 0;
    }
}

void
memory_lock (const pciemgrenv_t *env)
{
    if (env->mlockall) {
        pciesys_loginfo("mlockall enabled\n");
        // MCL_FUTURE extends the lock to memory mapped later, such as new heap and thread stacks.
        if (mlockall(MCL_CURRENT | MCL_FUTURE) < 0) {
            pciesys_logerror("mlockall failed: %s\n", strerror(errno));
        }
    }
    stack_prefault();
}

void
affinity_set (uint32_t mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Each mask bit is a CPU number, so 0x5 allows CPUs 0 and 2, and CPUs from 32 up cannot be
    // chosen.
    for (int cpu = 0; cpu < 32; cpu++) {
        if (mask & (1u << cpu)) {
            CPU_SET(cpu, &set);
        }
    }
    const int r = pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
    if (r != 0) {
        // The pthread calls return the error number instead of setting errno, so the text comes
        // from r.
        pciesys_logerror("sched_setaffinity 0x%x: %s\n", mask, strerror(r));
    }
}

void
fifo_set (uint32_t pri)
{
    sched_param sp = {};
    sp.sched_priority = static_cast<int>(pri);
    // With the reset flag, child processes start with normal scheduling instead of inheriting
    // FIFO.
    const int r = pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &sp);
    if (r != 0) {
        pciesys_logerror("sched_setscheduler FIFO pri %d: %s\n", static_cast<int>(pri),
                         strerror(r));
    }
}

// When the loop last woke and last went to sleep, 0 before the first.
struct evmon_s {
    long wake_us;
    long sleep_us;
    evutil_check check;
    evutil_prepare prepare;
};
evmon_s g_evmon;

void
evmon_woke (void *)
{
    g_evmon.wake_us = now_us();
    if (g_evmon.sleep_us && g_evmon.wake_us - g_evmon.sleep_us > EVMON_SLEEP_WARN_US) {
        pciesys_logwarn("evmon wakeup %ldus delay\n", g_evmon.wake_us - g_evmon.sleep_us);
    }
}

void
evmon_sleeps (void *)
{
    g_evmon.sleep_us = now_us();
    if (g_evmon.wake_us && g_evmon.sleep_us - g_evmon.wake_us > EVMON_HANDLERS_WARN_US) {
        pciesys_logwarn("evmon handlers %ldus delay\n", g_evmon.sleep_us - g_evmon.wake_us);
    }
}

void
evmon_init (void)
{
    struct ev_loop *loop = ev_default_loop(0);
    // libev runs check watchers right after the loop wakes and prepare watchers right before it
    // blocks. One pair thus times the sleep and the other the handlers: waking at 1000000 and
    // sleeping at 1002500 is 2500 us, over the 2000 limit.
    evutil_add_check(loop, &g_evmon.check, evmon_woke, nullptr);
    evutil_add_prepare(loop, &g_evmon.prepare, evmon_sleeps, nullptr);
}

sdk::lib::pal_lock_id_t g_sbus_lock;

void
sbus_lock (void)
{
    const long start = now_us();
    sdk::lib::pal_lock(g_sbus_lock);
    const long waited = now_us() - start;
    if (waited > SBUS_LOCK_WARN_US) {
        pciesys_logwarn("sbuslock took %ld.%06ld secs\n", waited / 1000000, waited % 1000000);
    }
}

void
sbus_unlock (void)
{
    sdk::lib::pal_unlock(g_sbus_lock);
}

void
hostbusd_sbus_locker_init (void)
{
    if (sdk::lib::pal_lock_init("pciesbus_lock", &g_sbus_lock, 0) != sdk::lib::PAL_RET_OK) {
        pciesys_logerror("pal_lock_init pciesbus_lock failed\n");
        // Going on without the lock would let this process and the PCIe utility use the bus at the
        // same time.
        exit(EXIT_FAILURE);
    }
    // Static, so the table stays valid after this function returns.
    static const pciesys_sbus_locker_t locker = {sbus_lock, sbus_unlock};
    pciesys_set_sbus_locker(&locker, 2);
}

}    // namespace

void
hostbusd_sys_init (pciemgrenv_t *env)
{
    memory_lock(env);
    if (env->cpumask != 0) {
        affinity_set(env->cpumask);
    }
    if (env->fifopri != 0) {
        fifo_set(env->fifopri);
    }
    if (sdk::lib::pal_is_asic()) {
        evmon_init();
    }
    hostbusd_sbus_locker_init();
}
