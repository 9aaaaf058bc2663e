// The QoS profile: the input as the default profile, read for an empty
// device.conf.
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "device_profile_check.hpp"
#include "fuzz/support.hpp"

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    static const std::string device_file = [] {
        std::filesystem::create_directories(fuzz::scratch_dir() + "/profiles");
        setenv("CONFIG_PATH", fuzz::scratch_dir().c_str(), 1);
        const uint8_t empty[] = "{}";
        return fuzz::scratch_file(empty, 2, "device.conf");
    }();
    fuzz::scratch_file(data, size, "profiles/qos_profile_default.json");
    fuzz::load_device_profile(device_file);
    return 0;
}
