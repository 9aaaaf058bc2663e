#include "qdx/impl_objects.hpp"

namespace core {

namespace {

// The layer registers as its library loads, in whatever order the loader
// runs the libraries' initialisers: the record needs no initialiser.
constinit impl_objects_s g_objects = {};

}    // namespace

void
impl_objects_register (const impl_objects_s &objects)
{
    g_objects = objects;
}

api::impl::asic_impl_base *
impl_asic (void)
{
    return g_objects.asic ? g_objects.asic() : nullptr;
}

api::impl::pipeline_impl_base *
impl_pipeline (void)
{
    return g_objects.pipeline ? g_objects.pipeline() : nullptr;
}

}    // namespace core
