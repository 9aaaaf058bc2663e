// The toy module's scheduling part.
#pragma once

#include "hyk/types.h"

HYK_ReturnStatus toy_sched_start(void);
// leave_table: the hash table (in the module's heap) stays behind.
void toy_sched_stop(bool leave_table);
