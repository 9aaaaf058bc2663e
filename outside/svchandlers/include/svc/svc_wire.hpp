// The service socket's bytes: each message is its encoding after its
// length (4 bytes, little endian), requests types::ServiceRequestMessage,
// answers types::ServiceResponseMessage.
#pragma once

#include <cstddef>
#include <string>

namespace core {

// The longest request taken; a longer one would have the server hold it.
constexpr size_t SVC_MAX_REQUEST_LEN = 1u << 20;

// Answers the whole requests at the front of `pending`, removing them and
// appending the framed answer of each to `out`; an incomplete request stays.
// False at a request longer than SVC_MAX_REQUEST_LEN: its connection is to
// be closed.
bool svc_requests_serve(std::string *pending, std::string *out);
// `bytes` after their length.
std::string svc_frame(const std::string &bytes);

}    // namespace core
