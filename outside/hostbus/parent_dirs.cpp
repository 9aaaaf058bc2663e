/*
 * Creates each missing directory above a path, outermost first; the last component itself is not
 * created.
 */
#include "parent_dirs.hpp"

#include <sys/stat.h>

#include <cerrno>

bool
hostbus_make_parent_dirs (const std::string &path)
{
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        if (mkdir(path.substr(0, at).c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}
