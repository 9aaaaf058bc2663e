// The device profile: the input as "device.conf", beside the bundled QoS
// profile.
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "device_profile_check.hpp"
#include "fuzz/support.hpp"

// Prepares a scratch configuration directory on the first call, then writes each input there and
// has load_device_profile load it, which aborts on a broken bound.
extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    // The static's initializer runs once per process, so later inputs reuse the directory and
    // CONFIG_PATH.
    static const bool configured = [] {
        std::string profiles = fuzz::scratch_dir() + "/profiles";
        std::filesystem::create_directories(profiles);
        std::filesystem::copy_file(CONF_DIR "/profiles/qos_profile_default.json",
                                   profiles + "/qos_profile_default.json",
                                   std::filesystem::copy_options::overwrite_existing);
        setenv("CONFIG_PATH", fuzz::scratch_dir().c_str(), 1);
        return true;
    }();
    (void)configured;
    fuzz::load_device_profile(fuzz::scratch_file(data, size, "device.conf"));
    return 0;
}
