// The firmware-update service as the firmware commands see it: a chunk of
// the image handed over at its offset, and the control operations. Both
// answer the command's status.
#pragma once

#include <cstdint>
#include <string>

class FwUpdateIf {
public:
    virtual ~FwUpdateIf();

    virtual uint8_t FwDownload(const std::string &dev, const uint8_t *buf, uint32_t offset,
                               uint32_t length) = 0;
    virtual uint8_t FwControl(const std::string &dev, uint8_t oper) = 0;
};
