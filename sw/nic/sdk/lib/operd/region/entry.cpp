/*
 * Holds one record's payload in a buffer that the entry allocates and frees; the constructor
 * leaves the bytes unset for region::read_ to fill, along with the other fields.
 */
#include "sdk/lib/operd/entry.hpp"

namespace sdk::operd {

entry::entry(size_t data_length) : data_(new char[data_length]), data_length_(data_length) {}

entry::~entry()
{
    delete[] data_;
}

uint8_t
entry::severity (void)
{
    return severity_;
}

pid_t
entry::pid (void)
{
    return pid_;
}

struct timeval *
entry::timestamp (void)
{
    return &timestamp_;
}

uint8_t
entry::encoder (void)
{
    return encoder_;
}

const char *
entry::data (void)
{
    return data_;
}

size_t
entry::data_length (void)
{
    return data_length_;
}

}    // namespace sdk::operd
