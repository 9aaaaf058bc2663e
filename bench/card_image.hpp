// The card image a benchmark program works on: CARDSIM_IMAGE when it is
// set, else the program's own file in TMPDIR (or /tmp).
#pragma once

#include <cstdlib>
#include <string>

inline void
use_card_image (const char *file)
{
    const char *dir = getenv("TMPDIR");
    std::string image = std::string(dir ? dir : "/tmp") + "/" + file;
    setenv("CARDSIM_IMAGE", image.c_str(), 0);
}
