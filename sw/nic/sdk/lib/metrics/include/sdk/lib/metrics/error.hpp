// The result of the metrics segment's internal operations: a pointer to a
// static message, null for success.
#pragma once

#include <string>

namespace sdk::metrics {

class error {
public:
    virtual ~error() = default;
    // The message, empty for success.
    virtual std::string Error(void) const;

    static error OK(void) { return error(nullptr); }
    // A failure; an empty message is a broken invariant.
    static error New(const char *errstr);

    bool IsOK(void) const { return msg_ == nullptr; }
    bool operator==(const error &other) const;

private:
    explicit error(const char *msg) : msg_(msg) {}
    const char *msg_;
};

}    // namespace sdk::metrics
