// The toy module's scheduling part.
#pragma once

#include "hyk/types.h"

HYK_ReturnStatus toy_sched_start(void);
void toy_sched_stop(void);
