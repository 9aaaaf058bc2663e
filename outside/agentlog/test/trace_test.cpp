/*
 * Checks the agent's logger against real files in a temporary directory. The tests that write
 * lines open a logger through the fixture, log through its spdlog logger, close it and only then
 * read the files back, because closing is what guarantees that pending lines are on disk. The
 * fixture owns one logger at a time and destroys it at tear-down if a test has not closed it. The
 * call record, through which a failure can be injected into trace_init, is reset around each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "callrecord/callrecord.hpp"
#include "sdk/test/support.hpp"
#include "utils/trace/trace.hpp"

namespace fs = std::filesystem;
using namespace sdk::types;

namespace {

class AgentLogTest : public ::testing::Test {
protected:
    void SetUp() override { callrecord::reset(); }
    void TearDown() override
    {
        // Runs before the members are destroyed, so the files are closed before dir_ goes. log_
        // may be null here, after close() or a refused open(), and destroy accepts that.
        utils::log::destroy(log_);
        callrecord::reset();
    }

    // The default size is 20 MiB, far more than these tests write, so files rotate only where a
    // test asks for a small size. The CPU mask of 1 matters only when sync is false.
    utils::log *open(size_t file_size = 20971520, size_t files = 4,
                     trace_level_e level = TRACE_LEVEL_DEBUG, bool sync = true)
    {
        log_ = utils::trace_init("agent", 1, sync, err_.c_str(),
                                 trace_.c_str(), file_size, files, level);
        return log_;
    }
    // Closes the logger, so that its files hold every line.
    void close(void)
    {
        utils::log::destroy(log_);
        // Without this, TearDown would destroy the same logger a second time.
        log_ = nullptr;
    }

    // Must stay ahead of the two paths: members are initialised in the order of declaration, and
    // both paths are built from dir_.
    sdk::test::temp_dir dir_{"agentlog_test"};
    std::string trace_ = dir_.path() + "/qdx-vamir-agent.log";
    // In a subdirectory of its own; spdlog's file sinks create missing parent directories when
    // they open a file.
    std::string err_ = dir_.path() + "/persistent/qdx-vamir-agent-err.log";
    utils::log *log_ = nullptr;
};

TEST_F(AgentLogTest, ErrorsGoToBothLogsOtherLinesToTheTraceLogOnly)
{
    ASSERT_NE(open(), nullptr);
    auto l = log_->logger();
    l->error("port 3 down");
    l->warn("link flap on port 1");
    l->debug("lif 67 created");
    close();
    const std::string trace = sdk::test::file_contents(trace_);
    const std::string err = sdk::test::file_contents(err_);
    EXPECT_NE(trace.find("[agent] [error] port 3 down"), std::string::npos);
    EXPECT_NE(trace.find("[warning] link flap on port 1"), std::string::npos);
    EXPECT_NE(trace.find("[debug] lif 67 created"), std::string::npos);
    EXPECT_NE(err.find("[error] port 3 down"), std::string::npos);
    EXPECT_EQ(err.find("link flap"), std::string::npos);
    EXPECT_EQ(err.find("lif 67"), std::string::npos);
}

TEST_F(AgentLogTest, ItsTraceLevelGatesLines)
{
    ASSERT_NE(open(20971520, 4, TRACE_LEVEL_ERR), nullptr);
    EXPECT_EQ(log_->trace_level(), TRACE_LEVEL_ERR);
    log_->logger()->info("dropped at err");
    log_->set_trace_level(TRACE_LEVEL_VERBOSE);
    EXPECT_EQ(log_->trace_level(), TRACE_LEVEL_VERBOSE);
    log_->logger()->trace("kept at verbose");
    log_->set_trace_level(TRACE_LEVEL_NONE);
    // TRACE_LEVEL_NONE maps to spdlog's off, which drops even errors.
    log_->logger()->error("dropped at none");
    close();
    const std::string trace = sdk::test::file_contents(trace_);
    // One search covers both lines that must be missing, since each starts with this word.
    EXPECT_EQ(trace.find("dropped"), std::string::npos);
    EXPECT_NE(trace.find("kept at verbose"), std::string::npos);
}

TEST_F(AgentLogTest, TraceLevelsMapToSpdlogLevels)
{
    const struct {
        trace_level_e level;
        spdlog::level::level_enum spd;
    } cases[] = {
        {TRACE_LEVEL_NONE, spdlog::level::off},
        {TRACE_LEVEL_ERR, spdlog::level::err},
        {TRACE_LEVEL_WARN, spdlog::level::warn},
        {TRACE_LEVEL_INFO, spdlog::level::info},
        {TRACE_LEVEL_DEBUG, spdlog::level::debug},
        {TRACE_LEVEL_VERBOSE, spdlog::level::trace},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(utils::log::spdlog_level(c.level), c.spd) << c.level;
    }
}

// Both logs keep the file and at most `files` older ones, none larger
// than the file size.
TEST_F(AgentLogTest, BothLogsRotate)
{
    // A formatted line takes about 75 bytes, so a file holds 6 of them and the three files 18. The
    // 100 lines therefore rotate many times and push old files out.
    constexpr size_t size = 512, files = 2;
    ASSERT_NE(open(size, files), nullptr);
    for (int i = 0; i < 100; i++) {
        // Logged as errors so that both logs receive every line and rotate alike.
        log_->logger()->error("line {:03d} of the rotation test", i);
    }
    close();
    for (const std::string &base : {trace_, err_}) {
        EXPECT_TRUE(fs::exists(base)) << base;
        for (size_t n = 1; n <= files; n++) {
            // Puts the number before the extension: the 4 characters of ".log" are cut off, then
            // ".1.log" is added.
            const std::string old = base.substr(0, base.size() - 4) + "." +
                                    std::to_string(n) + ".log";
            ASSERT_TRUE(fs::exists(old)) << old;
            EXPECT_LE(fs::file_size(old), size) << old;
        }
        EXPECT_FALSE(fs::exists(base.substr(0, base.size() - 4) + ".3.log"));
        EXPECT_LE(fs::file_size(base), size);
        // The newest line is in the current file.
        EXPECT_NE(sdk::test::file_contents(base).find("line 099"), std::string::npos);
    }
}

TEST_F(AgentLogTest, AsyncLinesAreWrittenByTheTimeItIsDestroyed)
{
    // The only test with a writer thread. Its 1000 lines fit in the queue of 8192, so the logging
    // loop never has to wait for room.
    ASSERT_NE(open(20971520, 4, TRACE_LEVEL_DEBUG, false), nullptr);
    for (int i = 0; i < 1000; i++) {
        log_->logger()->info("async line {}", i);
    }
    close();
    const std::string trace = sdk::test::file_contents(trace_);
    // The newline in the search shows that the line was written to its end.
    EXPECT_NE(trace.find("async line 0\n"), std::string::npos);
    EXPECT_NE(trace.find("async line 999\n"), std::string::npos);
}

TEST_F(AgentLogTest, RefusesWhatItCannotLogTo)
{
    // A regular file used as a directory in the next path, so that opening a log below it must
    // fail.
    std::ofstream(dir_.path() + "/plain") << "x";
    const std::string under_file = dir_.path() + "/plain/agent.log";
    const struct {
        const char *what;
        const char *name, *err, *trace;
        size_t size, files;
        // A plain integer, so that the table can hold 6, one past the highest trace level.
        uint32_t level;
    } cases[] = {
        {"no name", nullptr, err_.c_str(), trace_.c_str(), 1024, 4, 4},
        {"empty error path", "agent", "", trace_.c_str(), 1024, 4, 4},
        {"no trace path", "agent", err_.c_str(), nullptr, 1024, 4, 4},
        {"size 0", "agent", err_.c_str(), trace_.c_str(), 0, 4, 4},
        {"no files", "agent", err_.c_str(), trace_.c_str(), 1024, 0, 4},
        {"level 6", "agent", err_.c_str(), trace_.c_str(), 1024, 4, 6},
        {"unopenable", "agent", err_.c_str(), under_file.c_str(), 1024, 4, 4},
    };
    // Each row has exactly one bad argument, so a null result can be put down to it.
    for (const auto &c : cases) {
        EXPECT_EQ(utils::trace_init(c.name, 1, true, c.err, c.trace, c.size,
                                    c.files,
                                    static_cast<trace_level_e>(c.level)),
                  nullptr)
            << c.what;
    }
    // The injected failure is used up by one call: the first open() fails with good arguments, and
    // the second succeeds with the same ones.
    callrecord::fail_next("trace_init", 1);
    EXPECT_EQ(open(), nullptr);
    EXPECT_NE(open(), nullptr);
}

}    // namespace
