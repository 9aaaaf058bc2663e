// Where the PCIe libraries' log lines and SerDes bus lock come from: the
// host program installs its own. Without a logger, warnings and errors go
// to standard error and the rest is dropped.
#pragma once

#include <cstdarg>

struct pciesys_logger_t {
    void (*logdebug)(const char *fmt, va_list ap);
    void (*loginfo)(const char *fmt, va_list ap);
    void (*logwarn)(const char *fmt, va_list ap);
    void (*logerror)(const char *fmt, va_list ap);
    void (*logflush)(void);
};

struct pciesys_sbus_locker_t {
    void (*sbus_lock)(void);
    void (*sbus_unlock)(void);
};

// Versions 1 and 2 of the tables are the same; others are refused
// (negative). The tables are copied; null puts the defaults back.
int pciesys_set_logger(const pciesys_logger_t *logger, int version);
int pciesys_set_sbus_locker(const pciesys_sbus_locker_t *locker, int version);

void pciesys_logdebug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void pciesys_loginfo(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void pciesys_logwarn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void pciesys_logerror(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void pciesys_logflush(void);

// The installed lock around the libraries' own SerDes work (none: no-op).
void pciesys_sbus_lock(void);
void pciesys_sbus_unlock(void);
