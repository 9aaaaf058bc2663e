// A module that calls the C library's allocator: the post-link check must
// refuse it (built only by the check's own test).
#include <stdlib.h>

#include "hyk/module.h"

HYK_BEGIN_DECLS
HYK_ReturnStatus
init_module (void)
{
    return malloc(1) == nullptr ? HYK_NO_MEMORY : HYK_OK;
}

void
cleanup_module (void)
{
}
HYK_END_DECLS
