/*
 * Gives transports a default descriptor of -1 and an out-of-line destructor.
 */
#include "sdk/platform/ncsi/transport.hpp"

namespace sdk::platform::ncsi {

transport::~transport() = default;

int
transport::GetFd (void)
{
    return -1;
}

}    // namespace sdk::platform::ncsi
