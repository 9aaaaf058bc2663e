#include "api/impl_layer.hpp"

namespace api {

namespace {

// The layer registers as its library loads, in whatever order the loader
// runs the libraries' initialisers: the pointer needs no initialiser.
constinit const impl_layer_s *g_layer = nullptr;

}    // namespace

void
impl_layer_register (const impl_layer_s *layer)
{
    g_layer = layer;
}

const impl_layer_s *
impl_layer (void)
{
    return g_layer;
}

}    // namespace api
