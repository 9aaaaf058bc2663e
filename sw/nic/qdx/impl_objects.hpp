// The implementation layer's chip and pipeline objects as the skeleton
// reads them. The layer lies above the skeleton and is loaded only in the
// agent, so the skeleton refers to its two pointers weakly: without the
// layer (a library's test) both read as null.
#pragma once

namespace api::impl {
class asic_impl_base;
class pipeline_impl_base;
}    // namespace api::impl

namespace core {

api::impl::asic_impl_base *impl_asic(void);
api::impl::pipeline_impl_base *impl_pipeline(void);

}    // namespace core
