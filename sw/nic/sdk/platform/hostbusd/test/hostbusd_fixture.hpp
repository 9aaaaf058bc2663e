// What the server's tests share: its log lines, files below the card root,
// environment variables set for one case, and a fresh record.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "hostbusd/pciemgrenv.hpp"
#include "pciesvc/pciesys.hpp"
#include "sdk/card_root.hpp"

namespace hostbusd_test {

inline std::vector<std::string> g_lines;

inline void
keep_line (const char *level, const char *fmt, va_list ap)
{
    char text[1024];
    vsnprintf(text, sizeof(text), fmt, ap);
    g_lines.push_back(std::string(level) + text);
}

inline const pciesys_logger_t CAPTURE = {
    [](const char *fmt, va_list ap) { keep_line("D ", fmt, ap); },
    [](const char *fmt, va_list ap) { keep_line("I ", fmt, ap); },
    [](const char *fmt, va_list ap) { keep_line("W ", fmt, ap); },
    [](const char *fmt, va_list ap) { keep_line("E ", fmt, ap); },
    nullptr,
};

// Whether a line, with its level letter ("I ", "E ", ...), was logged.
inline bool
logged (const std::string &line)
{
    for (const std::string &l : g_lines) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

// Whether any line contains text.
inline bool
logged_part (const std::string &text)
{
    for (const std::string &l : g_lines) {
        if (l.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

inline std::string
card (const std::string &path)
{
    return sdk::card_path(path);
}

inline void
write_file (const std::string &path, const std::string &text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string
read_file (const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The variables a case set, unset again at its end.
class scoped_env {
public:
    void set(const char *name, const std::string &value)
    {
        setenv(name, value.c_str(), 1);
        names_.push_back(name);
    }
    ~scoped_env()
    {
        for (const char *n : names_) {
            unsetenv(n);
        }
    }

private:
    std::vector<const char *> names_;
};

class HostbusdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lines.clear();
        pciesys_set_logger(&CAPTURE, 2);
        *pciemgrenv_get() = {};
        // As root the serving thread would really get FIFO priority.
        env_.set("PCIE_FIFOPRI", "0");
        // What an earlier case left that the server reads at its start.
        for (const char *dir : {"/sys", "/update", "/tlvr/tmp"}) {
            std::filesystem::remove_all(card(dir));
        }
        for (const char *dir : {"/update", "/var/run", "/tlvr/run", "/tlvr/tmp"}) {
            std::filesystem::create_directories(card(dir));
        }
        // The stage handlers' IPC client keeps to this test's card.
        env_.set("ZOVIPC_RUN_DIR", card("/zovipc"));
        callrecord::log_start();
    }
    void TearDown() override
    {
        callrecord::reset();
        pciesys_set_logger(nullptr, 2);
    }

    scoped_env env_;
};

}    // namespace hostbusd_test
