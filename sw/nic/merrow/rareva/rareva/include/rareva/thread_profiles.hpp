// What the device manager's thread starts the manager with, from the
// agent's state: the start record and the device profiles' paths.
#pragma once

#include <string>

#include "rareva/devicemgr.hpp"

namespace api {
class qdx_state;
}

namespace rareva {

struct thread_profiles_s {
    std::string platform;
    std::string host;
    // The host interfaces' MAC file: $SYSCONFIG/hostif_mac.json off the
    // simulator when SYSCONFIG is set, else empty.
    std::string host_mac;
};

// The record as far as the agent's state fills it: platform, directory,
// host management, pipeline, profile names, catalog; no stores, version or
// loop yet.
devicemgr_cfg_s devmgr_cfg_from_state(const api::qdx_state &state);
thread_profiles_s thread_profiles(const api::qdx_state &state);

}    // namespace rareva
