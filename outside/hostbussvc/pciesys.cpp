/*
 * Routes the PCIe libraries' log lines and SerDes lock calls to hooks the host program installs.
 * The two tables are process-wide variables that the setters overwrite by value; the setters take
 * no lock, so they are to be called before other threads use the hooks. Missing log hooks are
 * filled in at installation, while missing lock hooks are tested at each call.
 */
#include "pciesvc/pciesys.hpp"

#include <cstdio>

namespace {

void
to_stderr (const char *fmt, va_list ap)
{
    vfprintf(stderr, fmt, ap);
}

void
drop (const char *, va_list)
{
}

void
no_flush (void)
{
}

constexpr pciesys_logger_t DEFAULT_LOGGER = {drop, drop, to_stderr, to_stderr, no_flush};

pciesys_logger_t logger = DEFAULT_LOGGER;
// Zero-initialised as a static, so both hooks start null and locking does nothing.
pciesys_sbus_locker_t locker;

bool
known_version (int version)
{
    return version == 1 || version == 2;
}

// An empty slot of an installed table falls back to the default one.
template <typename Fn>
Fn
or_default (Fn given, Fn dflt)
{
    return given ? given : dflt;
}

}    // namespace

int
pciesys_set_logger (const pciesys_logger_t *table, int version)
{
    if (!known_version(version)) {
        return -1;
    }
    const pciesys_logger_t &t = table ? *table : DEFAULT_LOGGER;
    // Every slot ends up non-null, which is why the log functions call through it unchecked.
    logger = {or_default(t.logdebug, DEFAULT_LOGGER.logdebug),
              or_default(t.loginfo, DEFAULT_LOGGER.loginfo),
              or_default(t.logwarn, DEFAULT_LOGGER.logwarn),
              or_default(t.logerror, DEFAULT_LOGGER.logerror),
              or_default(t.logflush, DEFAULT_LOGGER.logflush)};
    return 0;
}

int
pciesys_set_sbus_locker (const pciesys_sbus_locker_t *table, int version)
{
    if (!known_version(version)) {
        return -1;
    }
    locker = table ? *table : pciesys_sbus_locker_t{};
    return 0;
}

// Variadic arguments cannot be passed on as they are, so each function builds its own va_list for
// the hook.
#define PCIESYS_LOG(fn, slot)                                                                      \
    void fn(const char *fmt, ...)                                                                  \
    {                                                                                              \
        va_list ap;                                                                                \
        va_start(ap, fmt);                                                                         \
        logger.slot(fmt, ap);                                                                      \
        va_end(ap);                                                                                \
    }
PCIESYS_LOG(pciesys_logdebug, logdebug)
PCIESYS_LOG(pciesys_loginfo, loginfo)
PCIESYS_LOG(pciesys_logwarn, logwarn)
PCIESYS_LOG(pciesys_logerror, logerror)
#undef PCIESYS_LOG

void
pciesys_logflush (void)
{
    logger.logflush();
}

void
pciesys_sbus_lock (void)
{
    if (locker.sbus_lock) {
        locker.sbus_lock();
    }
}

void
pciesys_sbus_unlock (void)
{
    if (locker.sbus_unlock) {
        locker.sbus_unlock();
    }
}
