/*
 * Holds the replaceable function that ends the process, abort by default.
 */
#include "rareva/fatal_end.hpp"

#include <cstdlib>

namespace rareva {

fatal_end_t fatal_end = abort;

}    // namespace rareva
