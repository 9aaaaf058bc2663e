// Configuration and the system: options by name, configuration values by
// group and name, the system's identity and state, random numbers, panic.
#pragma once

#include <stdbool.h>

#include "hyk/types.h"

typedef struct hyksim_config_param *hyk_ConfigParamHandle;

typedef enum hyk_SystemState {
  HYK_SYSTEM_STATE_PANIC = 1,
  HYK_SYSTEM_STATE_SHUTTING_DOWN = 2,
} hyk_SystemState;

// The longest host name the kernel keeps.
#define HYK_HOSTNAME_MAX 223

HYK_BEGIN_DECLS
// HYK_NOT_FOUND when the option is not set.
HYK_ReturnStatus hyk_ConfigOptionGet(const char *name, uint64_t *value);
bool RDMA_UseIPBasedGidGeneration(void);
bool RDMA_UseTeamingPolicy(void);

HYK_ReturnStatus hyk_ConfigParamOpen(const char *group, const char *name,
                                     hyk_ConfigParamHandle *handle);
// The value with its NUL; HYK_LIMIT_EXCEEDED when it does not fit.
HYK_ReturnStatus hyk_ConfigParamGetString(hyk_ConfigParamHandle handle, char *text, size_t size);
HYK_ReturnStatus hyk_ConfigParamClose(hyk_ConfigParamHandle handle);

// The system UUID as text; HYK_NOT_READY until the system has one.
HYK_ReturnStatus hyk_SystemGetIDString(char *text, size_t size);
bool hyk_SystemCheckState(hyk_SystemState state);
uint32_t hyk_RandomGet32(void);
__attribute__((noreturn, format(printf, 1, 2))) void hyk_Panic(const char *fmt, ...);
HYK_END_DECLS
