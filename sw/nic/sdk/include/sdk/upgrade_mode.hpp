// Start-up mode of a process: normal, or one of the upgrade and recovery
// starts, from QDX_UPG_INIT_MODE or the mode file ("/.upgrade_init_mode",
// a card path: it is read below the card root); and, for a hitless start,
// the domain it starts in, from the domain file ("/.upgrade_init_domain").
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

enum sysinit_dom_t : uint32_t {
    SYSINIT_DOMAIN_A = 0,
    SYSINIT_DOMAIN_B = 1,
};

}    // namespace sdk::platform

namespace sdk::upg {

constexpr char INIT_MODE_FILE[] = "/.upgrade_init_mode";
constexpr char INIT_DOMAIN_FILE[] = "/.upgrade_init_domain";

namespace detail {

// Up to size - 1 bytes from the start of the file into buf, NUL-ended; 0
// when the file cannot be read or is empty.
inline size_t
read_head (const std::string &file, char *buf, size_t size)
{
    FILE *fp = file.empty() ? nullptr : fopen(file.c_str(), "r");
    if (fp == nullptr) {
        return 0;
    }
    size_t n = fread(buf, 1, size - 1, fp);
    fclose(fp);
    buf[n] = '\0';
    return n;
}

}    // namespace detail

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
    char buf[32] = {};
    size_t n = detail::read_head(file, buf, sizeof(buf));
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

// The mode of this start, from the card's mode file.
inline sdk::platform::sysinit_mode_t
init_mode (void)
{
    return init_mode(INIT_MODE_FILE);
}

// Only a hitless start has a domain; every other start runs in domain A and
// never reads the domain file. A hitless start cannot go on without knowing
// its domain: a domain file that is missing, empty or names neither domain
// ends the process, as starting in the wrong domain would run over the
// instance still serving in the other.
inline sdk::platform::sysinit_dom_t
init_domain (void)
{
    if (init_mode() != sdk::platform::SYSINIT_MODE_HITLESS) {
        return sdk::platform::SYSINIT_DOMAIN_A;
    }
    char buf[32] = {};
    detail::read_head(sdk::card_path(INIT_DOMAIN_FILE), buf, sizeof(buf));
    static constexpr struct {
        const char *word;
        sdk::platform::sysinit_dom_t domain;
    } words[] = {
        {"dom_a", sdk::platform::SYSINIT_DOMAIN_A},
        {"dom_b", sdk::platform::SYSINIT_DOMAIN_B},
    };
    for (const auto &w : words) {
        if (strncmp(buf, w.word, strlen(w.word)) == 0) {
            return w.domain;
        }
    }
    SDK_TRACE_ERR("hitless start without a domain: %s is missing or names none",
                  INIT_DOMAIN_FILE);
    fflush(stdout);
    abort();
}

}    // namespace sdk::upg
