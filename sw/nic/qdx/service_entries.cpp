/*
 * Holds one process-wide copy of the service entries: registering overwrites it whole, and readers
 * get a reference to it.
 */
#include "qdx/service_entries.hpp"

namespace core {

namespace {

constinit service_entries_s g_entries = {};

}    // namespace

void
service_entries_register (const service_entries_s &entries)
{
    g_entries = entries;
}

const service_entries_s &
service_entries (void)
{
    return g_entries;
}

}    // namespace core
