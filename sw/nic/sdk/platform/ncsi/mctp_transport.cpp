/*
 * Carries NC-SI packets as MCTP messages, with one type byte in front of each packet. Init joins
 * the I2C binding to an MCTP context and registers on_rx, which a read started by RecvPkt calls
 * back with a message. That callback fills the caller's buffer and records the sender and tag,
 * which SendPkt then uses as the destination and tag of the next message.
 */
#include "sdk/platform/ncsi/mctp_transport.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mctp/i2c.hpp"

namespace sdk::platform::ncsi {

mctp_transport::~mctp_transport ()
{
    mctp_i2c_free(binding_);
    mctp_destroy(ctx_);
}

int32_t
mctp_transport::Init (void)
{
    local_eid_ = 0;
    printf("In MCTP transport Init() API\n");
    ctx_ = mctp_init();
    binding_ = mctp_i2c_init();
    if (ctx_ == nullptr || binding_ == nullptr) {
        return -1;
    }
    if (mctp_i2c_open_path(binding_, "/dev/ncsi") != 0) {
        return -1;
    }
    mctp_register_bus(ctx_, mctp_binding_i2c_core(binding_), local_eid_);
    fd_ = mctp_i2c_get_fd(binding_);
    mctp_set_rx_all(ctx_, on_rx, this);
    return 0;
}

void
mctp_transport::on_rx (mctp_eid_t src, void *self, void *msg, size_t len, uint8_t tag)
{
    auto t = static_cast<mctp_transport *>(self);
    // Copying more than the buffer holds would overrun it, and a message
    // without a whole NC-SI header (an empty one has no bytes at all) is no
    // packet: either is dropped and counted.
    if (t->recv_buf_ == nullptr || len > t->recv_size_ ||
        len < MCTP_HDR_LEN + MCTP_NCSI_HDR_LEN) {
        t->dropped_++;
        return;
    }
    memcpy(t->recv_buf_, msg, len);
    t->peer_eid_ = src;
    t->msg_tag_ = tag & MCTP_TAG_MASK;    // the response clears the owner flag
    t->recv_len_ = len;
}

void *
mctp_transport::GetSendBuf (size_t len, size_t &pad)
{
    // Only the packet is rounded up, not the type byte: a len of 5 gives a pad of 3 and a 9-byte
    // message.
    pad = len % 4 ? 4 - len % 4 : 0;
    auto msg = static_cast<uint8_t *>(calloc(1, MCTP_HDR_LEN + len + pad));
    return msg ? msg + MCTP_HDR_LEN : nullptr;
}

ssize_t
mctp_transport::SendPkt (void *buf, size_t len)
{
    // Steps back to the start of the allocation, which is also the pointer free needs.
    uint8_t *msg = static_cast<uint8_t *>(buf) - MCTP_HDR_LEN;
    msg[0] = MCTP_MSG_TYPE_NCSI;
    int rc = mctp_message_tx(ctx_, peer_eid_, msg, len + MCTP_HDR_LEN, msg_tag_);
    free(msg);
    if (rc != 0) {
        printf("Error in sending packet out over MCTP interface: error: %ld\n",
               static_cast<long>(rc));
        return 0;
    }
    return static_cast<ssize_t>(len + MCTP_HDR_LEN);
}

ssize_t
mctp_transport::RecvPkt (void *buf, size_t size, size_t &hdr_len)
{
    recv_buf_ = buf;
    recv_size_ = size;
    // Cleared before the read, so a read that completes no message returns 0 and not the previous
    // length.
    recv_len_ = 0;
    if (mctp_i2c_read(binding_) != 0) {
        printf("Error in mctp_i2c_read\n");
    }
    // The buffer is the caller's, so the pointer must not outlive this call; on_rx drops whatever
    // arrives while it is null.
    recv_buf_ = nullptr;
    hdr_len = MCTP_HDR_LEN;
    return static_cast<ssize_t>(recv_len_);
}

}    // namespace sdk::platform::ncsi
