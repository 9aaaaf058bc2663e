/*
 * Makes and frees the configuration store; a failed allocation gives null.
 */
#include "agent/core/cfg_db.hpp"

#include <new>

namespace core {

cfg_db *
cfg_db::factory (void)
{
    return new (std::nothrow) cfg_db();
}

void
cfg_db::destroy (cfg_db *db)
{
    delete db;
}

}    // namespace core
