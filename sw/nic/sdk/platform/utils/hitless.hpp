// The hitless re-placement's part of the resolved layout file.
#pragma once

#include "layout_file.hpp"

namespace sdk::platform::utils {

class hitless {
public:
    // Adds to a layout tree the alignment holes of the last re-placement,
    // the free memory it left and the region that found no place, and
    // empties the records of them.
    static void update_tree(mpartition &mp, ptree &tree);
};

}    // namespace sdk::platform::utils
