#include <algorithm>
#include <utility>

#include "chipsim/chipsim.hpp"
#include "sdk/asic/asic.hpp"

namespace sdk::asic {

void
asic_sort_mpu_programs (std::vector<std::string> &programs)
{
    chipsim::call_s c{.call = chipsim::call_e::SORT_MPU_PROGRAMS,
                      .length = static_cast<uint32_t>(programs.size())};
    // The loader's sort type returns nothing: an injected failure is only
    // logged, and leaves the order as it was.
    chipsim::detail::serve(std::move(c), [&](chipsim::call_s &) {
        std::sort(programs.begin(), programs.end());
        return SDK_RET_OK;
    });
}

}    // namespace sdk::asic
