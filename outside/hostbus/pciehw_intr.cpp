// The ports' interrupt registers and the chip raising what they name.
#include <cstring>

#include "cardsim/card.hpp"
#include "hostbus/pciehw.hpp"
#include "sdk/lib/pal/pal_int.hpp"

namespace {

struct intr_reg_s {
    uint64_t msgaddr;
    uint32_t msgdata;
    uint32_t rsvd;
};
// The size must equal the 16-byte step between a port's two interrupts in intr_reg, or programming
// one would spill into the next.
static_assert(sizeof(intr_reg_s) == 16);

// The registers of the port's interrupt in the card's register file, or null.
uint8_t *
intr_reg (int port, pciehw_intr_t intr)
{
    if (port < 0 || port >= PCIEHDEV_NPORTS ||
        (intr != PCIEHW_INTR_NOTIFY && intr != PCIEHW_INTR_INDIRECT)) {
        return nullptr;
    }
    cardsim::card *card = cardsim::card::instance();
    // A port takes 32 bytes, 16 for each of its interrupts: port 2 with interrupt value 1 sits 80
    // bytes past the base.
    const uint64_t at = PCIEHW_INTR_REG + 32 * uint64_t(port) + 16 * uint64_t(intr);
    return card ? card->phys(at, sizeof(intr_reg_s)) : nullptr;
}

}    // namespace

int
pciehw_intr_program (int port, pciehw_intr_t intr, uint64_t msgaddr, uint32_t msgdata)
{
    uint8_t *reg = intr_reg(port, intr);
    if (reg == nullptr) {
        return -1;
    }
    const intr_reg_s value = {msgaddr, msgdata, 0};
    memcpy(reg, &value, sizeof(value));
    return 0;
}

// Returns 1 when the message was fired, 0 when the programmed address is zero or firing failed,
// and -1 when there is no register to read.
int
pciehw_intr_raise (int port, pciehw_intr_t intr)
{
    const uint8_t *reg = intr_reg(port, intr);
    if (reg == nullptr) {
        return -1;
    }
    intr_reg_s value;
    memcpy(&value, reg, sizeof(value));
    if (value.msgaddr == 0) {
        return 0;
    }
    return sdk::lib::pal_int_fire_msi(value.msgaddr, value.msgdata) == 0 ? 1 : 0;
}
