// Compiled into every module: the module's own identity, which the loader
// sets before init_module runs and which each create call passes on.
#include "hyk/module.h"

HYK_BEGIN_DECLS
HYK_MODULE_VISIBLE hyk_ModuleID hyk_ModuleCurrentID = HYK_INVALID_MODULE_ID;
HYK_END_DECLS
