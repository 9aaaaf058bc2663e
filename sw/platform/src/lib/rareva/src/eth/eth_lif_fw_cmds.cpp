// The firmware commands a LIF hands to the firmware update: a chunk comes
// from host memory through the LIF's copy queue.
#include <cstring>

#include "rareva/fw_update.hpp"

#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"

namespace {

struct __attribute__((packed)) fw_download_cmd_s {
    uint8_t opcode;
    uint8_t rsvd;
    uint16_t lif_index;
    uint32_t offset;    // of this chunk in the image
    uint64_t addr;      // host address of the chunk
    uint32_t length;
    uint8_t rsvd2[44];
};
static_assert(sizeof(fw_download_cmd_s) == 64);

struct __attribute__((packed)) fw_control_cmd_s {
    uint8_t opcode;
    uint8_t rsvd;
    uint16_t lif_index;
    uint8_t oper;
    uint8_t rsvd2[59];
};
static_assert(sizeof(fw_control_cmd_s) == 64);

}    // namespace

status_code_t
EthLif::_CmdFwDownload (void *cmd, void *, void *, void *)
{
    fw_download_cmd_s c;
    memcpy(&c, cmd, sizeof(c));
    if (c.offset == 0) {
        NIC_LOG_INFO("CMD {}: {} addr {:#x} offset {:#x} length {}", Name(),
                     opcode_to_str(c.opcode), uint64_t(c.addr), uint32_t(c.offset),
                     uint32_t(c.length));
    }
    return FwDownloadEdma(Name(), c.addr, c.offset, c.length, edmaq, false);
}

status_code_t
EthLif::_CmdFwControl (void *cmd, void *, void *, void *)
{
    fw_control_cmd_s c;
    memcpy(&c, cmd, sizeof(c));
    NIC_LOG_INFO("{}: CMD: {} CTRL CMD: {}", Name(), opcode_to_str(c.opcode), unsigned(c.oper));
    return FwControl(Name(), c.oper);
}
