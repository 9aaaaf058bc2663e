// The card's root directory. Every absolute path of the card's file system
// ("/nic/conf", "/sysconfig/config0", "/tlvr/run", ...) is opened below the
// directory that CARD_ROOT names, so that a run or a test off the card keeps
// to one directory of its own. Unset or empty, the root is "/", as on the
// card.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace sdk {

constexpr char CARD_ROOT_ENV[] = "CARD_ROOT";

// True for an absolute path none of whose components is "." or "..": joined
// to the root, it stays below it.
inline bool
is_rooted_path (std::string_view path)
{
    if (path.empty() || path.front() != '/') {
        return false;
    }
    for (size_t at = 0; at < path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view part = path.substr(at, end - at);
        if (part == "." || part == "..") {
            return false;
        }
        at = end + 1;
    }
    return true;
}

// The root without its trailing slashes ("" for "/"), or false when
// CARD_ROOT holds no absolute path or one with "." or "..".
inline bool
card_root (std::string *root)
{
    const char *env = getenv(CARD_ROOT_ENV);
    std::string r = env ? env : "";
    if (!r.empty() && !is_rooted_path(r)) {
        return false;
    }
    while (!r.empty() && r.back() == '/') {
        r.pop_back();
    }
    *root = r;
    return true;
}

// The place of a card path below the root. Empty, which opens nothing,
// for a path that is not absolute or that names "." or "..", and for a
// root that is none.
inline std::string
card_path (std::string_view path)
{
    std::string root;
    if (!is_rooted_path(path) || !card_root(&root)) {
        return "";
    }
    return root + std::string(path);
}

}    // namespace sdk
