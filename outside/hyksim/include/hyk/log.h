// Log components and the kernel's own logs. A component's line is written
// when its level is at most the component's current level; urgency is the
// kind of line: 0 debug, 1 information, 2 warning or error.
#pragma once

#include <stdarg.h>

#include "hyk/types.h"

typedef struct hyksim_log *hyk_LogHandle;

typedef enum hyk_LogUrgency {
  HYK_LOG_URGENCY_DEBUG = 0,
  HYK_LOG_URGENCY_NORMAL = 1,
  HYK_LOG_URGENCY_WARNING = 2,
} hyk_LogUrgency;

// A throttled component writes at most maxPerSecond lines in each second of
// the kernel clock (the second begins with its first line); alerts always
// pass. The lines held back are counted and their number written in one
// warning when the next second begins or the component is unregistered.
typedef struct hyk_LogThrottleProps {
  uint32_t maxPerSecond;    // 0: no throttling
} hyk_LogThrottleProps;

typedef struct hyk_LogProps {
  hyk_Name name;
  hyk_ModuleID module;
  hyk_HeapID heap;
  uint32_t defaultLevel;
  const hyk_LogThrottleProps *throttle;    // null: none
} hyk_LogProps;

#define HYK_PRINTF(f, a) __attribute__((format(printf, f, a)))

HYK_BEGIN_DECLS
HYK_ReturnStatus hyk_LogRegister(const hyk_LogProps *props, hyk_LogHandle *log);
HYK_ReturnStatus hyk_LogUnregister(hyk_LogHandle log);
const char *hyk_LogGetName(hyk_LogHandle log);
uint32_t hyk_LogGetCurrentLogLevel(hyk_LogHandle log);
HYK_ReturnStatus hyk_LogSetCurrentLogLevel(hyk_LogHandle log, uint32_t level);

void hyk_LogLevel(hyk_LogUrgency urgency, hyk_LogHandle log, uint32_t level, const char *fmt, ...)
    HYK_PRINTF(4, 5);
// A line of the kernel's plain log, whatever its level.
void hyk_LogNoLevel(hyk_LogUrgency urgency, const char *fmt, ...) HYK_PRINTF(2, 3);
// Component lines: _hyk_Log up to the component's level, warnings and
// alerts always.
void _hyk_Log(hyk_LogHandle log, uint32_t level, const char *fmt, ...) HYK_PRINTF(3, 4);
void _hyk_Warning(hyk_LogHandle log, const char *fmt, ...) HYK_PRINTF(2, 3);
void _hyk_Alert(hyk_LogHandle log, const char *fmt, ...) HYK_PRINTF(2, 3);
// The kernel's plain, warning and alert logs.
void _hyk_LogMessage(const char *fmt, ...) HYK_PRINTF(1, 2);
void _hyk_WarningMessage(const char *fmt, ...) HYK_PRINTF(1, 2);
void _hyk_AlertMessage(const char *fmt, ...) HYK_PRINTF(1, 2);
const char *hyk_StatusToString(HYK_ReturnStatus status);
HYK_END_DECLS
