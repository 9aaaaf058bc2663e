/*
 * Makes regions for producers and consumers alike, and turns printf-style calls into text records
 * that go through the virtual write().
 */
#include <cstdio>
#include <cstring>

#include "sdk/lib/operd/region.hpp"

namespace sdk::operd {

namespace {

// The longest record of text: 1023 characters and the NUL.
constexpr size_t TEXT_MAX = 1024;

}    // namespace

producer_ptr
producer::create (const std::string &name)
{
    return std::make_shared<region>(name);
}

consumer_ptr
consumer::create (const std::string &name)
{
    return std::make_shared<region>(name);
}

int
producer::vprintf (uint8_t severity, const char *fmt, va_list args)
{
    char text[TEXT_MAX];
    // Returns the uncut length, so the record is sized with strlen; a negative result means a
    // formatting error and writes nothing.
    const int n = vsnprintf(text, sizeof(text), fmt, args);
    if (n >= 0) {
        write(ENCODER_PRINTF, severity, text, strlen(text) + 1);
    }
    return n;
}

int
producer::printf (uint8_t severity, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = vprintf(severity, fmt, args);
    va_end(args);
    return n;
}

}    // namespace sdk::operd
