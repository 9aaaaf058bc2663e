/*
 * Reads link settings from the boot firmware's device tree and merges them into the server's
 * parameters. Each property goes through fw_property, which tries the candidate directories in
 * order and gives 0 for one it cannot read. fw_merge relies on that 0 to mean "not given" when it
 * picks between the firmware environment, the firmware and the current value. The record must
 * already hold its defaults, since they are what remains when the firmware says nothing.
 */
#include "fw_params.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "hostbusd/pciemgrenv.hpp"
#include "pciesvc/pciesys.hpp"
#include "sdk/card_root.hpp"

namespace {

// Where the firmware's PCIe node may sit, the first that opens wins.
constexpr const char *FW_PROPERTY_DIRS[] = {
    "/sys/firmware/devicetree/base/soc/pcie@307c2480/%s",
    "/sys/firmware/devicetree/base/soc/pcie@6a000180/%s",
    "/sys/firmware/devicetree/base/soc/pcie/%s",
};
constexpr size_t FW_PATH_MAX = 1024;

int
fw_property_open (const char *name)
{
    for (const char *fmt : FW_PROPERTY_DIRS) {
        char path[FW_PATH_MAX];
        const int n = snprintf(path, sizeof(path), fmt, name);
        // snprintf returns the length it needed, so a cut-off path is skipped rather than opened
        // under a wrong name.
        if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) {
            continue;
        }
        const std::string rooted = sdk::card_path(path);
        const int fd = rooted.empty() ? -1 : open(rooted.c_str(), O_RDONLY);
        if (fd >= 0) {
            return fd;
        }
    }
    return -1;
}

// The firmware-environment value wins when set, else a firmware value
// that differs from the current one.
uint32_t
fw_merge (const char *name, uint32_t fwenv, uint32_t fw, uint32_t current)
{
    // With fwenv 2, fw 3 and current 4 the result is 2; with fwenv 0 it is 3; with both 0 it stays
    // 4.
    if (fwenv != 0) {
        if (fwenv != current) {
            pciesys_loginfo("fw_params: override fwenv_%s %d (was %d)\n", name,
                            static_cast<int>(fwenv), static_cast<int>(current));
        }
        return fwenv;
    }
    if (fw != 0 && fw != current) {
        pciesys_loginfo("fw_params: override %s %d (was %d)\n", name, static_cast<int>(fw),
                        static_cast<int>(current));
        return fw;
    }
    return current;
}

}    // namespace

uint32_t
fw_property (const char *name, const char *logfmt)
{
    const int fd = fw_property_open(name);
    if (fd < 0) {
        return 0;
    }
    uint32_t value = 0;
    const ssize_t n = read(fd, &value, sizeof(value));
    close(fd);
    // A short read counts as absent, so a partly filled value never reaches the caller.
    if (n != sizeof(value)) {
        return 0;
    }
    pciesys_loginfo(logfmt, name, value);
    return value;
}

void
fw_params_apply (pciemgrenv_t *env)
{
    constexpr const char *DEC = "fw_params: %s %d\n";
    constexpr const char *UNS = "fw_params: %s %u\n";
    // The result is dropped here; the call is made for its log line.
    fw_property("pcie_port", DEC);
    const uint32_t cap_gen = fw_property("cap_gen", DEC);
    const uint32_t cap_width = fw_property("cap_width", DEC);
    const uint32_t clock_freq = fw_property("clock_freq", UNS);
    fw_property("ports_initialized", "fw_params: %s 0x%04x\n");
    const uint32_t fwenv_cap_gen = fw_property("fwenv_cap_gen", DEC);
    const uint32_t fwenv_cap_width = fw_property("fwenv_cap_width", DEC);
    const uint32_t fwenv_clock_freq = fw_property("fwenv_clock_freq", UNS);
    fw_property("fwenv_poll_disable", DEC);

    pciemgr_params_t *params = &env->params;
    // Checked after the reads, so the firmware's values are in the log even when they are not
    // applied.
    if (params->option_flags & PCIEMGR_OPT_OVERRIDE_UBOOT) {
        pciesys_loginfo("override_uboot: %d\n", 1);
        return;
    }
    params->cap_gen = fw_merge("cap_gen", fwenv_cap_gen, cap_gen, params->cap_gen);
    params->cap_width = fw_merge("cap_width", fwenv_cap_width, cap_width, params->cap_width);
    params->clock_freq = fw_merge("clock_freq", fwenv_clock_freq, clock_freq, params->clock_freq);
}
