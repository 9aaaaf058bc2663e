// The firmware update (rareva/fw_update.hpp) as the device commands reach it.
#pragma once

class FwUpdateIf;

FwUpdateIf *fw_update_service(void);
