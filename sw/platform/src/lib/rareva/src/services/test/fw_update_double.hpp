// The firmware-update service as the device's tests see it: what each call
// was given.
#pragma once

#include <string>
#include <vector>

#include "rareva/fw_update_if.hpp"
#include "rareva/vorta_if.hpp"

namespace devemu_test {

class fw_update_double : public FwUpdateIf {
public:
    std::vector<std::string> calls;
    uint8_t FwDownload(const std::string &dev, const uint8_t *buf, uint32_t offset,
                       uint32_t length) override
    {
        calls.push_back(dev + " " + std::to_string(buf[0]) + " " + std::to_string(offset) + " " +
                        std::to_string(length));
        return VORTA_RC_SUCCESS;
    }
    uint8_t FwControl(const std::string &dev, uint8_t oper) override
    {
        calls.push_back(dev + " control " + std::to_string(oper));
        return VORTA_RC_SUCCESS;
    }
};

}    // namespace devemu_test
