// HYK_ReturnStatus: 0 is success, failures count up from 0xBAD0001 to
// HYK_LAST_ERR (0xBAD0169), and codes from HYK_GENERIC_LINUX_ERROR carry a
// foreign error number added to that base.
#pragma once

#include "hykbase/hykbase.h"
#include "hykbase/status_list.h"

// The row number of each code in the list.
enum HYK_StatusRow : uint32_t {
#define HYK_STATUS_ROW(name, text) name##_ROW,
  HYK_STATUS_LIST(HYK_STATUS_ROW)
#undef HYK_STATUS_ROW
  HYK_STATUS_ROWS
};

enum HYK_ReturnStatus : uint32_t {
#define HYK_STATUS_CODE(name, text) name = (name##_ROW == 0 ? 0u : 0xBAD0000u + name##_ROW),
  HYK_STATUS_LIST(HYK_STATUS_CODE)
#undef HYK_STATUS_CODE
  HYK_GENERIC_LINUX_ERROR = 0x2BAD0000u,
};

// The texts by row, and at HYK_STATUS_TEXTS - 1 "Generic service console
// error" (the code after HYK_LAST_ERR).
enum : uint32_t { HYK_STATUS_TEXTS = HYK_STATUS_ROWS + 1 };

HYKBASE_BEGIN_DECLS
extern const char *const returnStatusStrs[HYK_STATUS_TEXTS];

// The status's text (static): "Opaque service console status" above
// 0x2BACFFFF; else the row is status - 0xBAD0000 above 0xBAD0000 and the
// status itself otherwise (so 1 reads as HYK_FAILURE and 0xBAD0000 as row
// 0xBAD0000); "Unknown status" for a row beyond the table.
const char *HYK_ReturnStatusToString(uint32_t status);
HYKBASE_END_DECLS
