// A log sink that hands every formatted message to the system log, or to
// the writer a test installed.
#pragma once

#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

namespace hostbusd {

class syslog_sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit syslog_sink(std::string ident);
    // The system-log priority of a message level.
    static int priority(spdlog::level::level_enum level);

protected:
    void sink_it_(const spdlog::details::log_msg &msg) override;
    void flush_(void) override;

private:
    std::string ident_;
};

}    // namespace hostbusd
