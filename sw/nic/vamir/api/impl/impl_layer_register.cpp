// The implementation layer hands itself down as its library loads: its
// entry points to the pipeline API core, and how to read its chip and
// pipeline objects to the agent skeleton.
#include "api/impl/devapi_impl.hpp"
#include "api/impl/impl_base.hpp"
#include "api/impl_layer.hpp"
#include "qdx/impl_objects.hpp"

namespace api::impl {

namespace {

constexpr api::impl_layer_s LAYER = {
    .init = impl_base::init,
    .post_init = impl_base::post_init,
    .destroy = impl_base::destroy,
    .factory = impl_base::factory,
    .free = impl_base::free,
    .devapi_factory = devapi_factory,
};

[[gnu::constructor]] void
layer_register (void)
{
    api::impl_layer_register(&LAYER);
    core::impl_objects_register({
        .asic = [] { return impl_base::asic_impl_; },
        .pipeline = [] { return impl_base::pipeline_impl_; },
    });
}

}    // namespace

}    // namespace api::impl
