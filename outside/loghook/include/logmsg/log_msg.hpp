// The register model's logger: one process-wide instance that says whether
// messages of a level are wanted and takes them. Level 1 is the most
// severe; a level is wanted while it is at most the verbosity.
//
// The messages taken are kept for tests (and echoed to standard error).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LogMsg {
public:
    LogMsg();
    virtual ~LogMsg();
    static std::shared_ptr<LogMsg> Instance(void);

    virtual bool is_wanted(int level);
    virtual void msg(const std::string &text, int level);

    // Test controls.
    void set_verbosity(int verbosity);
    std::vector<std::string> messages(void);
    void clear(void);

    static constexpr int DEFAULT_VERBOSITY = 1;

private:
    std::mutex lock_;
    int verbosity_ = DEFAULT_VERBOSITY;
    std::vector<std::string> messages_;
};
