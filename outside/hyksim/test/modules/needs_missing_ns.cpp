// A module that requires a namespace nothing provides: the loader must
// refuse it before it runs anything.
#include "hyk/module.h"

HYK_MODULE_INFO("nsRequired=" HYK_VENDOR_PREFIX ".absent#1");

HYK_BEGIN_DECLS
HYK_ReturnStatus
init_module (void)
{
    return HYK_OK;
}

void
cleanup_module (void)
{
}
HYK_END_DECLS
