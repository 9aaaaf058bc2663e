// The link poll over scripted samples and a test clock.
#include "link_poll.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using hostbusctl::link_poll_options;
using hostbusctl::link_sample;

constexpr uint32_t PERSTN = 1u << 1;
constexpr uint32_t LTSSM_EN = 1u << 5;

// Builds a sample with the LTSSM state from bit 6 up and the flags below it. The default flags
// keep state(0) from being all zero, which matters because an all-zero sample prints nothing;
// state(0, 0) makes one of those.
link_sample
state (unsigned ltssm, uint32_t flags = PERSTN | LTSSM_EN, uint32_t gen = 0, uint32_t width = 0)
{
    link_sample s{};
    s.status = flags | ltssm << 6;
    s.gen = gen;
    s.width = width;
    return s;
}

// Each sample takes 100 ms of both clocks; after the script the last
// sample repeats.
class scripted_link : public hostbusctl::link_poll_io {
public:
    explicit scripted_link(std::vector<link_sample> script) : script_(script.begin(), script.end()) {}

    link_sample sample(int) override
    {
        // Time moves before the sample is returned, so the poll sees the clock as it stands after
        // the read.
        now_us_ += 100000;
        // The script is used up to its last entry, which stays in the queue and is returned from
        // then on. An empty script gives all-zero samples.
        if (script_.size() > 1) {
            last_ = script_.front();
            script_.pop_front();
        } else if (!script_.empty()) {
            last_ = script_.front();
        }
        polls_++;
        return last_;
    }
    uint64_t monotonic_us(void) override { return now_us_; }
    // The wall clock is a fixed start plus the same counter, so both clocks move together and a
    // run gives the same stamps each time.
    timeval wall_clock(void) override
    {
        return {static_cast<time_t>(1700000000 + now_us_ / 1000000),
                static_cast<suseconds_t>(now_us_ % 1000000)};
    }
    // Pauses are added up but don't move the clocks, so elapsed time depends only on the number of
    // polls.
    void pause_us(uint64_t us) override { paused_us_ += us; }

    int polls_ = 0;
    uint64_t paused_us_ = 0;

private:
    std::deque<link_sample> script_;
    link_sample last_{};
    uint64_t now_us_ = 0;
};

// Standard output is captured until link_poll() returns, so the options have to set a limit that
// ends it.
std::vector<std::string>
poll (link_poll_options opts, scripted_link &link)
{
    testing::internal::CaptureStdout();
    hostbusctl::link_poll(opts, link);
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    size_t start = 0;
    // Only text ended by a newline becomes a line; a tail without one is dropped.
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(out.substr(start, nl - start));
    }
    return lines;
}

constexpr size_t HEADER_LINES = 9;

// What follows the time stamp, "[date time +interval] ".
std::vector<std::string>
changes (const std::vector<std::string> &lines)
{
    std::vector<std::string> rest;
    for (size_t i = HEADER_LINES; i < lines.size(); i++) {
        // Each line after the header needs the stamp, the "stop" lines too. Without "] " the
        // position would wrap to 1 and cut off the first letter.
        rest.push_back(lines[i].substr(lines[i].find("] ") + 2));
    }
    return rest;
}

TEST(LinkPoll, DetectFlappingIsOneLineUnlessEveryChangeIsAsked)
{
    std::vector<link_sample> flap;
    for (int i = 0; i < 6; i++) {
        // States 0 and 1 take turns, six samples in 600 ms, so the script is through before the
        // one-second limit.
        flap.push_back(state(i % 2));
    }
    link_poll_options opts;
    opts.runtime_s = 1;
    scripted_link quiet(flap);
    EXPECT_EQ(changes(poll(opts, quiet)),
              (std::vector<std::string>{"-Ppl-r 0            0x00 detect.quiet",
                                        "stop after 1 seconds"}));

    opts.all_changes = true;
    scripted_link all(flap);
    const std::vector<std::string> lines = changes(poll(opts, all));
    // Six changes and the stop line. The repeats of the last sample are no change and print
    // nothing.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1], "-Ppl-r 0            0x01 detect.active");
    EXPECT_EQ(lines[2], "-Ppl-r 0            0x00 detect.quiet");
}

TEST(LinkPoll, TheWalkToL0ThenTheStopAfterL0)
{
    const uint32_t trained = PERSTN | LTSSM_EN | 1u << 3 | 1u << 4;    // gate open, retry on
    // An all-zero sample, then detect, polling, config and L0 (16, printed as 0x10).
    scripted_link link({state(0, 0), state(0), state(2), state(7), state(16, trained, 4, 16)});
    link_poll_options opts;
    opts.l0_runtime_s = 1;
    const std::vector<std::string> lines = poll(opts, link);
    EXPECT_EQ(lines[0], std::string(40, ' ') + " perstn_dn2up_interrupt");
    EXPECT_EQ(lines[8], "[yyyy-dd-mm hh:mm:ss.usecs  +time (sec)] IPplgr --- genGxW r ltssm");
    EXPECT_EQ(changes(lines),
              (std::vector<std::string>{
                  "-Ppl-r 0            0x00 detect.quiet",
                  "-Ppl-r 0            0x02 polling.active",
                  "-Ppl-r 0            0x07 config.lanenumwait",
                  "-Pplg- 0   gen4x16  0x10 L0",
                  "stop 1 seconds after L0",
              }));
    // Sample 2 (the first all-zero one printed nothing), then 100 ms a poll.
    EXPECT_NE(lines[9].find(" +000.000000] "), std::string::npos) << lines[9];
    EXPECT_NE(lines[10].find(" +000.100000] "), std::string::npos) << lines[10];
    // Five samples reach L0, and ten more at 100 ms each make the one second after it.
    EXPECT_EQ(link.polls_, 5 + 10) << "about a second after L0";
}

TEST(LinkPoll, LineLimitFifoColumnsAndPauses)
{
    // The second state would print a second line, so one line in the result shows that the limit
    // held.
    scripted_link link({state(0), state(2)});
    link_poll_options opts;
    opts.max_lines = 1;
    opts.fifos = true;
    opts.poll_pause_us = 250;
    const std::vector<std::string> lines = poll(opts, link);
    EXPECT_EQ(lines[6], std::string(40, ' ') + " |||||| core-recov         reversed lanes");
    EXPECT_EQ(lines[8],
              "[yyyy-dd-mm hh:mm:ss.usecs  +time (sec)] IPplgr ---  rd/wr  genGxW r ltssm");
    EXPECT_EQ(changes(lines),
              (std::vector<std::string>{"-Ppl-r 0     0/0            0x00 detect.quiet",
                                        "stop after 1 lines"}));
    EXPECT_EQ(link.paused_us_, 0u) << "stopped before the first pause";
}

TEST(LinkPoll, AnAllZeroSamplePrintsNothing)
{
    scripted_link link({link_sample{}});
    link_poll_options opts;
    opts.runtime_s = 2;
    opts.poll_pause_us = 1000;
    const std::vector<std::string> out = changes(poll(opts, link));
    // The time limit holds even when no sample has printed a line.
    EXPECT_EQ(out, (std::vector<std::string>{"stop after 2 seconds"}));
    // There is one pause between two polls and none after the last, hence polls minus one.
    EXPECT_EQ(link.paused_us_, 1000u * (link.polls_ - 1));
}

}    // namespace
