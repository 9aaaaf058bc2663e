/*
 * Chooses between a fixture below the card root and the kernel's own file, preferring the fixture
 * when it exists.
 */
#include "card_files.hpp"

#include <unistd.h>

namespace sysmon {

std::string
kernel_file (const char *path)
{
    std::string fixture = sdk::card_path(path);
    return !fixture.empty() && fixture != path && access(fixture.c_str(), F_OK) == 0 ? fixture
                                                                                     : path;
}

}    // namespace sysmon
