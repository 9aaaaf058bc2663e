// `pktengine --show`: the engine's own counters as text.
#pragma once

#include <cstdio>

#include "pktengine/engine_counters.hpp"

namespace pktengine {

void show_counters(const engine_counters_s &c, FILE *out);

}    // namespace pktengine
