// Raw card-memory writes and reads of the simulated chip.
#include "cardsim/card.hpp"
#include "chipsim/chipsim.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace sdk::asic {

namespace {

// Card memory is the board's memory from the HBM base on.
bool
in_card_memory (uint64_t addr, uint32_t len)
{
    // The length is compared with what is left after the offset, because addr + len could wrap
    // around. With a size of 0x1000 and an offset of 0xFF8, 8 bytes pass and 9 do not; an offset
    // equal to the size passes only for length 0.
    uint64_t size = sdk::lib::pal_mem_get_phys_totalsize();
    return addr >= cardsim::HBM_BASE_ADDR && addr - cardsim::HBM_BASE_ADDR <= size &&
           len <= size - (addr - cardsim::HBM_BASE_ADDR);
}

}    // namespace

sdk_ret_t
asic_mem_write (uint64_t addr, uint8_t *data, uint32_t len, asic_write_mode_e mode)
{
    // Runs only when the call is watched, so an ordinary write builds no record. image_bytes
    // counts in bits, hence 8 * len.
    auto made = [&] {
        return chipsim::call_s{.call = chipsim::call_e::MEM_WRITE, .addr = addr, .length = len,
                               .data = chipsim::detail::image_bytes(data, 8 * len),
                               .mode = mode};
    };
    return chipsim::detail::serve_lazily(made, [&](chipsim::call_s *) {
        // The checks sit inside the served operation so that a refused call is logged with its
        // result too. An injected failure comes before them. Null data is accepted for length 0.
        if ((data == nullptr && len) || mode > ASIC_WRITE_MODE_WRITE_THRU ||
            !in_card_memory(addr, len)) {
            return SDK_RET_INVALID_ARG;
        }
        return sdk::lib::pal_mem_wr(addr, data, len, 0) == sdk::lib::PAL_RET_OK
                   ? SDK_RET_OK
                   : SDK_RET_HW_PROGRAM_ERR;
    });
}

sdk_ret_t
asic_mem_read (uint64_t addr, uint8_t *data, uint32_t len, bool read_thru)
{
    auto made = [&] {
        return chipsim::call_s{.call = chipsim::call_e::MEM_READ, .addr = addr, .length = len,
                               .mode = read_thru};
    };
    return chipsim::detail::serve_lazily(made, [&](chipsim::call_s *rec) {
        if ((data == nullptr && len) || !in_card_memory(addr, len)) {
            return SDK_RET_INVALID_ARG;
        }
        if (sdk::lib::pal_mem_rd(addr, data, len, 0) != sdk::lib::PAL_RET_OK) {
            return SDK_RET_HW_READ_ERR;
        }
        // The bytes can be added only now, after the read has filled the buffer; rec is null when
        // nobody watches.
        if (rec) {
            rec->data = chipsim::detail::image_bytes(data, 8 * len);
        }
        return SDK_RET_OK;
    });
}

}    // namespace sdk::asic
