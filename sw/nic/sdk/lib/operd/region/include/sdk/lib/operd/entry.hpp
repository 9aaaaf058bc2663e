// One record as a consumer receives it.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace sdk::operd {

// Encoders of a record's payload.
constexpr uint8_t ENCODER_PRINTF = 0;
// Typed and raw events both carry this value; their severity tells them apart.
constexpr uint8_t ENCODER_EVENT = 1;

// The getters return pointers into the object, so data() and timestamp() are valid only while it
// lives.
class log {
public:
    virtual ~log() = default;
    virtual uint8_t severity(void) = 0;
    virtual pid_t pid(void) = 0;
    virtual struct timeval *timestamp(void) = 0;
    virtual uint8_t encoder(void) = 0;
    virtual const char *data(void) = 0;
    virtual size_t data_length(void) = 0;
};

// Not copyable, since two entries with the same data_ would both delete it.
class entry : public log {
public:
    explicit entry(size_t data_length);
    ~entry() override;
    entry(const entry &) = delete;
    entry &operator=(const entry &) = delete;

    uint8_t severity(void) override;
    pid_t pid(void) override;
    struct timeval *timestamp(void) override;
    uint8_t encoder(void) override;
    const char *data(void) override;
    size_t data_length(void) override;

    // Public because region::read_ fills the fields directly.
    uint8_t severity_ = 0;
    int32_t pid_ = 0;
    struct timeval timestamp_ = {};
    uint8_t encoder_ = 0;
    char *data_;
    size_t data_length_;
};

using entry_ptr = std::shared_ptr<entry>;

}    // namespace sdk::operd
