// The VPD texts of the params: the FRU's values and the firmware version.
#pragma once

#include "hostbus/pciemgr_params.hpp"

void vpd_params(pciemgr_params_t *params);
