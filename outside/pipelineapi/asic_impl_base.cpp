// The chip's implementation object: loads each MPU program set of the
// chip's configuration record from the pipeline's directory of the
// configuration into the start of the set's card-memory region.
#include "api/impl/asic_impl_base.hpp"

#include <memory>
#include <string>

#include "api/qdx_state.hpp"
#include "callrecord/callrecord.hpp"
#include "sdk/assert.hpp"
#include "sdk/p4/loader.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/trace.hpp"

namespace api::impl {

namespace {

void
program_set_load (const sdk::asic::asic_cfg_s &cfg, const sdk::asic::asic_asm_cfg_s &set)
{
    auto *mp = sdk::platform::utils::mpartition::get_instance();
    SDK_ASSERT(mp != nullptr);
    uint64_t size = 0;
    uint64_t base = mp->start_addr(set.base_addr.c_str(), &size);
    if (base == sdk::platform::utils::INVALID_MEM_ADDRESS) {
        SDK_TRACE_ERR("no region %s for the programs of %s", set.base_addr.c_str(),
                      set.name.c_str());
        SDK_ASSERT(base != sdk::platform::utils::INVALID_MEM_ADDRESS);
    }
    sdk::p4::p4_param_info_t *symbols = nullptr;
    uint32_t num_symbols = set.symbols_func ? set.symbols_func(&symbols, cfg.platform) : 0;
    // The set's symbol function hands its array over.
    std::unique_ptr<sdk::p4::p4_param_info_t[]> owned(symbols);
    std::string dir = cfg.cfg_path + "/" + api::g_qdx_state->pipeline() + "/" + set.path;
    // A secondary takes the programs the primary wrote into card memory.
    sdk::p4::p4_load_mpu_programs(set.name.c_str(), dir.data(), base,
                                  static_cast<uint32_t>(size), symbols,
                                  static_cast<int>(num_symbols), set.sort_func,
                                  !cfg.is_secondary);
}

}    // namespace

asic_impl_base *
asic_impl_base::factory (sdk::asic::asic_cfg_s *asic_cfg)
{
    if (asic_cfg == nullptr) {
        SDK_TRACE_ERR("no chip configuration");
        return nullptr;
    }
    return new asic_impl_base();
}

void
asic_impl_base::destroy (asic_impl_base *impl)
{
    delete impl;
}

asic_impl_base::~asic_impl_base() = default;

sdk::sdk_ret_t
asic_impl_base::asic_init (sdk::asic::asic_cfg_s *asic_cfg)
{
    return callrecord::serve("asic_init", "sets=" + std::to_string(asic_cfg->num_asm_cfgs), [&] {
        for (uint32_t i = 0; i < asic_cfg->num_asm_cfgs; i++) {
            program_set_load(*asic_cfg, asic_cfg->asm_cfg[i]);
        }
        return sdk::SDK_RET_OK;
    });
}

void
asic_impl_base::monitor (void)
{
    // The simulated chip raises no interrupts and keeps no error counters.
}

}    // namespace api::impl
