/*
 * Finds the engine's counter block as a section of the card instance, or gives null without a
 * card.
 */
#include "pktengine/engine_counters.hpp"

#include "cardsim/card.hpp"

namespace pktengine {

engine_counters_s *
engine_counters_section (void)
{
    cardsim::card *c = cardsim::card::instance();
    return c ? static_cast<engine_counters_s *>(
                   c->section(ENGINE_COUNTERS_SECTION, sizeof(engine_counters_s)))
             : nullptr;
}

}    // namespace pktengine
