// Firmware update: one update at a time in the whole device manager, owned
// by the device or LIF (by name) that started its download. Chunks are
// staged in the "fwupdate" buffer (rareva/fw_buffer.hpp) and written to the
// image file "/update/firmware.tar", which the card's firmware tool then
// verifies, installs and activates. Results are device-command status
// codes (rareva/vorta_if.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "rareva/fw_buffer.hpp"

class edma_q;

// The largest image; a chunk's offset plus length may not pass it.
constexpr uint64_t FW_MAX_IMAGE_SIZE = 0x38400000;
// One card-side copy of a chunk from host memory.
constexpr uint32_t FW_EDMA_MAX_PIECE = 16320;
// Host addresses of chunks are bus addresses below 2^52.
constexpr uint64_t FW_HOST_ADDR_LIMIT = 1ull << 52;

enum fw_control_oper_t : int {
    VORTA_FW_RESET = 0,
    VORTA_FW_INSTALL = 1,
    VORTA_FW_ACTIVATE = 2,
    VORTA_FW_INSTALL_ASYNC = 3,
    VORTA_FW_INSTALL_STATUS = 4,
    VORTA_FW_ACTIVATE_ASYNC = 5,
    VORTA_FW_ACTIVATE_STATUS = 6,
    VORTA_FW_UPDATE_CLEANUP = 7,
};

// Statuses of the last install and activation.
enum fw_status_t : int {
    FW_STATUS_IDLE = 0,
    FW_STATUS_RUNNING = 1,
    FW_STATUS_SUCCEEDED = 2,
    FW_STATUS_FAILED = 3,
    FW_STATUS_BAD_IMAGE = 4,    // rejected by verification (install only)
};

// The image file and the firmware tool's commands, as card paths.
extern const char FW_IMAGE_FILE[];
extern const char FW_TOOL[];

// A chunk of the image in this process's memory. Chunks come in order: a
// chunk's offset must be the bytes received so far (0 starts a new image).
uint8_t FwDownload(const std::string &name, const void *src, uint32_t offset, uint32_t length);
// A chunk in host memory (a bus address), copied through the LIF's copy queue.
uint8_t FwDownloadEdma(const std::string &name, uint64_t host_addr, uint32_t offset,
                       uint32_t length, edma_q *edmaq, bool unused);
uint8_t FwControl(const std::string &name, int oper);
uint8_t FwInstall(const std::string &name, bool async);
uint8_t FwActivate(const std::string &name, bool async);
uint8_t FwFlushBuffer(const std::string &name, bool close);
uint8_t FwDownloadReset(const std::string &name);
// Ends the update's workers and statuses; `name` becomes the owner (empty:
// nobody owns it).
void FwUpdateReset(const std::string &name);
const char *fwctrl_cmd_to_str(int oper);

// What tests look at.
std::string fw_update_owner(void);
int fw_install_status(void);
int fw_activate_status(void);
