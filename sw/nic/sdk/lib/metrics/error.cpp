/*
 * Turns error messages into values that compare by text; a null message reads as the empty string,
 * which New therefore refuses as a message.
 */
#include "sdk/lib/metrics/error.hpp"

#include <cstring>

#include "sdk/assert.hpp"

namespace sdk::metrics {

std::string
error::Error (void) const
{
    return msg_ ? msg_ : "";
}

error
error::New (const char *errstr)
{
    SDK_ASSERT(std::string(errstr) != "");
    return error(errstr);
}

bool
error::operator== (const error &other) const
{
    if (msg_ == other.msg_) {
        return true;
    }
    return msg_ && other.msg_ && strcmp(msg_, other.msg_) == 0;
}

}    // namespace sdk::metrics
