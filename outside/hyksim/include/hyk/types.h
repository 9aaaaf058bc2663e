// The kernel's common ground: its status type, module and heap identities,
// fixed-size names and the vendor prefix of the names other parts of the
// kernel leave open.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "hykbase/status.h"

#ifdef __cplusplus
#define HYK_BEGIN_DECLS extern "C" {
#define HYK_END_DECLS }
#else
#define HYK_BEGIN_DECLS
#define HYK_END_DECLS
#endif

// A symbol that a module shows the kernel (its entry points, parameters,
// export tables); everything else in a module stays hidden.
#define HYK_MODULE_VISIBLE __attribute__((visibility("default")))

#define HYK_VENDOR_PREFIX "com.orvane"

typedef uint32_t hyk_ModuleID;
#define HYK_INVALID_MODULE_ID ((hyk_ModuleID)0xffffffffu)

// A heap; 0 is none.
typedef uint64_t hyk_HeapID;

#define HYK_NAME_LEN 32
typedef struct hyk_Name {
  char string[HYK_NAME_LEN];
} hyk_Name;

HYK_BEGIN_DECLS
// Copies text into the name, cut to fit and always terminated.
HYK_ReturnStatus hyk_NameInitialize(hyk_Name *name, const char *text);
const char *hyk_NameToString(const hyk_Name *name);
HYK_END_DECLS
