// The card image a benchmark program works on: CARDSIM_IMAGE when it is
// set, else the program's own file in TMPDIR (or /tmp); and its card root
// (where the card's interrupts live), CARD_ROOT when set, else the
// program's own directory there.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

inline void
use_card_image (const char *file)
{
    const char *dir = getenv("TMPDIR");
    std::string image = std::string(dir ? dir : "/tmp") + "/" + file;
    setenv("CARDSIM_IMAGE", image.c_str(), 0);
}

inline void
use_card_root (const char *dir_name)
{
    const char *dir = getenv("TMPDIR");
    const std::string root = std::string(dir ? dir : "/tmp") + "/" + dir_name;
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    setenv("CARD_ROOT", root.c_str(), 0);
}
