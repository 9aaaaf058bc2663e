// Stress options: named kernel test switches with a range and a default,
// which a module creates, reads and destroys and a test may set.
#pragma once

#include "hyk/types.h"

typedef struct hyksim_stress_handle *hyk_StressOptionHandle;

HYK_BEGIN_DECLS
// HYK_EXISTS when the name is taken; HYK_BAD_PARAM when the default is
// outside [minimum, maximum]. The handle is open.
HYK_ReturnStatus hyk_StressOptionCreate(const char *name, uint32_t minimum, uint32_t maximum,
                                        uint32_t defaultValue, const char *description,
                                        hyk_StressOptionHandle *handle);
HYK_ReturnStatus hyk_StressOptionOpen(const char *name, hyk_StressOptionHandle *handle);
HYK_ReturnStatus hyk_StressOptionGetValue(hyk_StressOptionHandle handle, uint32_t *value);
// HYK_BAD_PARAM outside the option's range.
HYK_ReturnStatus hyk_StressOptionSetValue(hyk_StressOptionHandle handle, uint32_t value);
HYK_ReturnStatus hyk_StressOptionClose(hyk_StressOptionHandle handle);
// Closes the handle and removes the option; HYK_BUSY while other handles
// are open.
HYK_ReturnStatus hyk_StressOptionDestroy(hyk_StressOptionHandle handle);
HYK_END_DECLS
