// Bytes from a client of the agent's service socket, served as the server
// serves a connection: every answer is a framed response, what is left is
// less than a whole request, and nothing grows.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "svc/svc_wire.hpp"
#include "types.pb.h"

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    std::string pending(reinterpret_cast<const char *>(data), size);
    std::string out;
    const bool ok = core::svc_requests_serve(&pending, &out);
    if (pending.size() > size) {
        abort();
    }
    // Left: a partial request, or the overlong one that ended serving.
    if (ok && pending.size() >= 4) {
        uint32_t len = 0;
        for (int i = 0; i < 4; i++) {
            len |= uint32_t(uint8_t(pending[i])) << (8 * i);
        }
        if (pending.size() - 4 >= len) {
            abort();
        }
    }
    for (size_t at = 0; at < out.size();) {
        if (out.size() - at < 4) {
            abort();
        }
        uint32_t len = 0;
        for (int i = 0; i < 4; i++) {
            len |= uint32_t(uint8_t(out[at + i])) << (8 * i);
        }
        types::ServiceResponseMessage rsp;
        if (out.size() - at - 4 < len || !rsp.ParseFromString(out.substr(at + 4, len))) {
            abort();
        }
        at += 4 + len;
    }
    return 0;
}
