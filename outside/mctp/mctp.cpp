// The MCTP context: one bus, one receive callback.
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

#include "callrecord/callrecord.hpp"
#include "core.hpp"

namespace {

// The values are widened to 64 bits to match the PRIu64 and PRIx64 formats; snprintf ignores those
// the format does not use.
std::string
describe (const char *format, uint64_t a, uint64_t b = 0, uint64_t c = 0)
{
    char text[96];
    snprintf(text, sizeof(text), format, a, b, c);
    return text;
}

}    // namespace

mctp *
mctp_init (void)
{
    return new (std::nothrow) mctp{};
}

// Frees the context alone. A registered binding still points to it, so the binding must not be
// read after this.
void
mctp_destroy (mctp *ctx)
{
    delete ctx;
}

int
mctp_register_bus (mctp *ctx, mctp_binding *binding, mctp_eid_t eid)
{
    return callrecord::serve("mctp_register_bus", describe("eid %" PRIu64, eid), [&] {
        if (ctx == nullptr || binding == nullptr || ctx->bus != nullptr) {
            return -1;
        }
        // The link goes both ways: sending reaches the binding through ctx->bus, and reading
        // reaches the context through binding->ctx, without which mctp_i2c_read returns -1.
        ctx->bus = binding;
        ctx->eid = eid;
        binding->ctx = ctx;
        return 0;
    });
}

int
mctp_set_rx_all (mctp *ctx, mctp_rx_fn fn, void *data)
{
    if (ctx == nullptr) {
        return -1;
    }
    // A null fn is accepted and makes mctp_core_rx drop what arrives.
    ctx->rx = fn;
    ctx->rx_data = data;
    return 0;
}

int
mctp_message_tx (mctp *ctx, mctp_eid_t eid, const void *msg, size_t len, uint8_t msg_tag)
{
    return callrecord::serve(
        "mctp_message_tx",
        describe("eid %" PRIu64 " len %" PRIu64 " tag 0x%" PRIx64, eid, len, msg_tag), [&] {
            // A null msg is fine with len 0 and sends a bare header. The tag may use the low four
            // bits only: 0x0D passes, 0x10 is refused.
            if (ctx == nullptr || ctx->bus == nullptr || (msg == nullptr && len) ||
                len > MCTP_MAX_MESSAGE || (msg_tag & ~(MCTP_TAG_MASK | MCTP_TAG_OWNER))) {
                return -1;
            }
            auto bytes = static_cast<const uint8_t *>(msg);
            mctp_frame::frame_s frame{eid, ctx->eid, msg_tag,
                                      std::vector<uint8_t>(bytes, bytes + len)};
            return ctx->bus->tx(ctx->bus, frame);
        });
}

void
mctp_core_rx (mctp *ctx, const mctp_frame::frame_s &frame)
{
    bool ours = frame.dest == ctx->eid || frame.dest == MCTP_EID_NULL ||
                frame.dest == MCTP_EID_BROADCAST;
    if (!ours || ctx->rx == nullptr) {
        return;
    }
    // The callback takes a writable pointer while the frame is const, so it gets a copy that lives
    // until it returns.
    std::vector<uint8_t> message = frame.message;
    ctx->rx(frame.src, ctx->rx_data, message.data(), message.size(), frame.tag);
}
