// A log sink that hands every message to the system log. The system log is
// opened with the sink's identity, written and closed again for each
// message, under the sink's lock, so that two sinks of one process never
// write under each other's identity.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

namespace utils {

class syslog_sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Takes one formatted message with its identity and system-log
    // priority; tests put their own in place of the system log.
    using writer_t = std::function<void(const std::string &ident, int priority,
                                        const std::string &text)>;

    explicit syslog_sink(std::string ident);

    // Every sink writes through the process-wide writer; an empty writer
    // restores the system log.
    static void set_writer(writer_t writer);
    // The system-log priority of a message level.
    static int priority(spdlog::level::level_enum level);

protected:
    void sink_it_(const spdlog::details::log_msg &msg) override;
    void flush_(void) override {}

private:
    std::string ident_;
};

}    // namespace utils
