// impl_base::asic_impl_ and impl_base::pipeline_impl_ under their linkage
// names, declared weak here only: this file must not see impl_base itself,
// whose declaration of the same names is not weak.
#include "impl_objects.hpp"

extern api::impl::asic_impl_base *weak_asic_impl
    __asm__("_ZN3api4impl9impl_base10asic_impl_E") __attribute__((weak));
extern api::impl::pipeline_impl_base *weak_pipeline_impl
    __asm__("_ZN3api4impl9impl_base14pipeline_impl_E") __attribute__((weak));

namespace core {

api::impl::asic_impl_base *
impl_asic (void)
{
    return &weak_asic_impl ? weak_asic_impl : nullptr;
}

api::impl::pipeline_impl_base *
impl_pipeline (void)
{
    return &weak_pipeline_impl ? weak_pipeline_impl : nullptr;
}

}    // namespace core
