/*
 * Checks the subscriber list through its public calls: who hears a report, with which context, and
 * what a refused or failed subscription leaves behind. The contexts are local heard_s objects that
 * note appends to.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "sysmgr/client.hpp"

namespace {

struct heard_s {
    std::vector<std::string> reports;
};

void
note (const std::string &name, bool up, void *ctxt)
{
    static_cast<heard_s *>(ctxt)->reports.push_back(name +
                                                    (up ? " up" : " down"));
}

// The subscribers and call records are global, so both are cleared before and after each test;
// otherwise a later report would call note with a dead local as context.
class SvcWatchTest : public ::testing::Test {
protected:
    void SetUp() override { sysmgr::test::reset(); callrecord::reset(); }
    void TearDown() override { sysmgr::test::reset(); callrecord::reset(); }
};

TEST_F(SvcWatchTest, EverySubscriberHearsEachReportWithItsContext)
{
    heard_s first, second;
    EXPECT_EQ(sysmgr::test::report_service_status("svc1", false), 0u);
    ASSERT_EQ(sysmgr::Client::service_status_subscribe(note, &first),
              sdk::SDK_RET_OK);
    EXPECT_EQ(sysmgr::test::report_service_status("svc1", false), 1u);
    ASSERT_EQ(sysmgr::Client::service_status_subscribe(note, &second),
              sdk::SDK_RET_OK);
    EXPECT_EQ(sysmgr::test::report_service_status("pciemgrd", true), 2u);
    EXPECT_EQ(first.reports,
              (std::vector<std::string>{"svc1 down", "pciemgrd up"}));
    // The second subscriber joined after the svc1 report, and earlier reports are not replayed.
    EXPECT_EQ(second.reports, std::vector<std::string>{"pciemgrd up"});
}

TEST_F(SvcWatchTest, RefusesANullCallbackAndServesInjectedFailures)
{
    EXPECT_EQ(sysmgr::Client::service_status_subscribe(nullptr, nullptr),
              sdk::SDK_RET_INVALID_ARG);
    heard_s heard;
    callrecord::fail_next("service_status_subscribe", sdk::SDK_RET_ERR);
    EXPECT_EQ(sysmgr::Client::service_status_subscribe(note, &heard),
              sdk::SDK_RET_ERR);
    // A count of 0 proves that neither the null callback nor the injected failure left a
    // subscriber.
    EXPECT_EQ(sysmgr::test::report_service_status("svc1", false), 0u);
}

}    // namespace
