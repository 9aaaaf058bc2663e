/*
 * Keeps one 32-bit signal word per port in a named section of the card, where other processes can
 * read and write it. Both calls find the word through one lookup and return false when there is
 * none.
 */
#include "linkmgr/port_signal.hpp"

#include <atomic>

#include "cardsim/card.hpp"

namespace sdk::linkmgr {

namespace {

constexpr char SECTION[] = "port_signal";

struct words_s {
    uint32_t signal[PORT_SIGNAL_PORTS];
};

uint32_t *
word (uint32_t port_num)
{
    cardsim::card *card = cardsim::card::instance();
    // Valid numbers run from 1 to PORT_SIGNAL_PORTS - 1; slot 0 is not used.
    if (port_num == 0 || port_num >= PORT_SIGNAL_PORTS || card == nullptr) {
        return nullptr;
    }
    auto *words = static_cast<words_s *>(card->section(SECTION, sizeof(words_s)));
    return words ? &words->signal[port_num] : nullptr;
}

}    // namespace

bool
port_signal_write (uint32_t port_num, bool signal)
{
    uint32_t *w = word(port_num);
    if (w == nullptr) {
        return false;
    }
    std::atomic_ref<uint32_t>(*w).store(signal ? 1 : 0, std::memory_order_release);
    return true;
}

bool
port_signal_read (uint32_t port_num, bool *signal)
{
    uint32_t *w = word(port_num);
    if (w == nullptr || signal == nullptr) {
        return false;
    }
    *signal = std::atomic_ref<uint32_t>(*w).load(std::memory_order_acquire) != 0;
    return true;
}

}    // namespace sdk::linkmgr
