// Start-up mode of a process: normal, or one of the upgrade and recovery
// starts, from QDX_UPG_INIT_MODE or the mode file ("/.upgrade_init_mode",
// a card path: it is read below the card root).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "sdk/card_root.hpp"
#include "sdk/trace.hpp"

namespace sdk::platform {

enum sysinit_mode_t : uint32_t {
    SYSINIT_MODE_DEFAULT = 0,
    SYSINIT_MODE_GRACEFUL = 1,
    SYSINIT_MODE_HITLESS = 2,
    SYSINIT_MODE_STATEFUL = 3,
    SYSINIT_MODE_RECOVERY = 4,
};

inline const char *
sysinit_mode_to_str (sysinit_mode_t mode)
{
    static constexpr const char *names[] = {
        "SYSINIT_MODE_DEFAULT", "SYSINIT_MODE_GRACEFUL", "SYSINIT_MODE_HITLESS",
        "SYSINIT_MODE_STATEFUL", "SYSINIT_MODE_RECOVERY",
    };
    return mode < sizeof(names) / sizeof(names[0]) ? names[mode] : "uknown";
}

}    // namespace sdk::platform

namespace sdk::upg {

// The mode file holds one of the words below; anything after the word does
// not matter. A word that is none of them is refused with a warning and
// read as a normal start, since starting in a mode the file did not ask for
// would be worse than starting clean.
inline sdk::platform::sysinit_mode_t
init_mode (const char *path)
{
    using sdk::platform::sysinit_mode_t;

    if (const char *env = getenv("QDX_UPG_INIT_MODE")) {
        return static_cast<sysinit_mode_t>(strtoul(env, nullptr, 10));
    }
    std::string file = path ? sdk::card_path(path) : "";
    FILE *fp = file.empty() ? nullptr : fopen(file.c_str(), "r");
    if (fp == nullptr) {
        return sdk::platform::SYSINIT_MODE_DEFAULT;
    }
    char buf[32] = {};
    size_t n = fread(buf, 1, sizeof(buf) - 1, fp);
    fclose(fp);
    if (n == 0) {
        return sdk::platform::SYSINIT_MODE_DEFAULT;
    }
    static constexpr struct {
        const char *word;
        sysinit_mode_t mode;
    } words[] = {
        {"graceful", sdk::platform::SYSINIT_MODE_GRACEFUL},
        {"hitless", sdk::platform::SYSINIT_MODE_HITLESS},
        {"stateful", sdk::platform::SYSINIT_MODE_STATEFUL},
        {"recovery", sdk::platform::SYSINIT_MODE_RECOVERY},
        {"none", sdk::platform::SYSINIT_MODE_DEFAULT},
    };
    for (const auto &w : words) {
        if (strncmp(buf, w.word, strlen(w.word)) == 0) {
            return w.mode;
        }
    }
    SDK_TRACE_WARN("invalid start-up mode in %s, starting normally", path);
    return sdk::platform::SYSINIT_MODE_DEFAULT;
}

}    // namespace sdk::upg
