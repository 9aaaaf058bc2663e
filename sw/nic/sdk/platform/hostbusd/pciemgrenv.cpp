/*
 * Holds the one static record that pciemgrenv_get's callers share.
 */
#include "hostbusd/pciemgrenv.hpp"

namespace {

pciemgrenv_t g_env;

}    // namespace

pciemgrenv_t *
pciemgrenv_get (void)
{
    return &g_env;
}
