// A tool's memory as the kernel sees it: addresses in a range the kernel
// cannot touch directly, reached only by copying.
#pragma once

#include "hyk/types.h"

typedef uintptr_t hyk_UserVA;

HYK_BEGIN_DECLS
// 0, or HYK_INVALID_ADDRESS when the range is not inside one of the tool's
// buffers.
HYK_ReturnStatus hyk_CopyFromUser(void *dest, hyk_UserVA src, size_t length);
HYK_ReturnStatus hyk_CopyToUser(hyk_UserVA dest, const void *src, size_t length);
HYK_END_DECLS
