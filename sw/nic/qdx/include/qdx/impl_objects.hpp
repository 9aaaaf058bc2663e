// The implementation layer's chip and pipeline objects as the skeleton
// reads them (the timers' chip monitor, the worker's service-down reports).
// The layer lies above the skeleton and hands down, as it loads, how to
// read them; without the layer (a library's test) both read as null.
#pragma once

namespace api::impl {
class asic_impl_base;
class pipeline_impl_base;
}    // namespace api::impl

namespace core {

// Read each time the skeleton needs an object: the layer makes them at the
// pipeline's start.
struct impl_objects_s {
    api::impl::asic_impl_base *(*asic)(void) = nullptr;
    api::impl::pipeline_impl_base *(*pipeline)(void) = nullptr;
};

// Keeps a copy; a later registration replaces it.
void impl_objects_register(const impl_objects_s &objects);

api::impl::asic_impl_base *impl_asic(void);
api::impl::pipeline_impl_base *impl_pipeline(void);

}    // namespace core
