// NC-SI over MCTP through the I2C binding on "/dev/ncsi". A response goes
// to the endpoint, and with the tag, of the message last received.
#pragma once

#include <atomic>

#include "mctp/mctp.hpp"
#include "sdk/platform/ncsi/transport.hpp"

struct mctp_binding_i2c;

namespace sdk::platform::ncsi {

constexpr uint8_t MCTP_MSG_TYPE_NCSI = 0x02;
constexpr size_t MCTP_HDR_LEN = 1;
// The NC-SI header every message carries after its MCTP message type.
constexpr size_t MCTP_NCSI_HDR_LEN = 16;

class mctp_transport : public transport {
public:
    explicit mctp_transport(std::string name) : transport(std::move(name)) {}
    ~mctp_transport() override;

    int32_t Init(void) override;
    ssize_t SendPkt(void *buf, size_t len) override;
    // The length of the message this read completed, 0 when it completed
    // none.
    ssize_t RecvPkt(void *buf, size_t size, size_t &hdr_len) override;
    int GetFd(void) override { return fd_; }
    void *GetSendBuf(size_t len, size_t &pad) override;

    // Messages dropped for being longer than the receive buffer or shorter
    // than an NC-SI header.
    uint64_t dropped(void) const { return dropped_; }
    mctp_eid_t peer_eid(void) const { return peer_eid_; }
    uint8_t msg_tag(void) const { return msg_tag_; }

private:
    static void on_rx(mctp_eid_t src, void *self, void *msg, size_t len, uint8_t tag);

    int fd_ = -1;
    mctp_eid_t local_eid_ = 0;
    mctp *ctx_ = nullptr;
    mctp_binding_i2c *binding_ = nullptr;
    mctp_eid_t peer_eid_ = 0;
    uint8_t msg_tag_ = 0;
    size_t recv_len_ = 0;    // of the message the current read completed
    void *recv_buf_ = nullptr;
    size_t recv_size_ = 0;
    std::atomic<uint64_t> dropped_{0};
};

}    // namespace sdk::platform::ncsi
