#include <gtest/gtest.h>

#include <string>

#include "partition_fixture.hpp"
#include "sdk/platform/utils/qstate_mgr.hpp"

using namespace sdk::platform::utils;

namespace {

class QstateMgrTest : public PartitionTest {
protected:
    void TearDown() override
    {
        qstate_mgr::destroy(qmgr_);
        PartitionTest::TearDown();
    }
    qstate_mgr *load(const std::string &lifs)
    {
        qmgr_ = qstate_mgr::factory(write("qstate.json", "{\"lifs\": [" + lifs + "]}").c_str());
        return qmgr_;
    }
    qstate_mgr *qmgr_ = nullptr;
};

TEST_F(QstateMgrTest, QueueAddressesByLifAndHardwareLif)
{
    ASSERT_NE(load(R"(
        {"lif_id": "1", "hw_lif_id": "33", "qstates": [
            {"qtype": "0", "qsize": "64", "qaddr": "3221225472"},
            {"qtype": "1", "qsize": "0", "qaddr": "4096"},
            {"qtype": "7", "qsize": "4096", "qaddr": "68719476736"},
            {"qtype": "0", "qsize": "128", "qaddr": "3221225472"}]},
        {"lif_id": "2", "hw_lif_id": "34", "qstates": []})"),
              nullptr);
    struct {
        uint64_t lif;
        uint8_t qtype;
        uint32_t qid;
        uint64_t addr;
    } cases[] = {
        {1, 0, 0, 0xC0000000ull},               // queue 0: the base itself
        {1, 0, 3, 0xC0000000ull + 3 * 128},     // a type listed twice takes the last
        {1, 7, 0x100000, 0x1000000000ull + 0x100000000ull},    // past 4 GiB
        {1, 1, 5, INVALID_MEM_ADDRESS},         // size 0
        {1, 2, 0, INVALID_MEM_ADDRESS},         // not listed
        {1, 8, 0, INVALID_MEM_ADDRESS},         // beyond the table
        {2, 0, 0, INVALID_MEM_ADDRESS},
        {9, 0, 0, INVALID_MEM_ADDRESS},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(qmgr_->get_lifid_qstate_address(c.lif, c.qtype, c.qid), c.addr)
            << c.lif << "/" << int(c.qtype) << "/" << c.qid;
        EXPECT_EQ(qmgr_->get_hwlifid_qstate_address(c.lif + 32, c.qtype, c.qid), c.addr);
    }
    EXPECT_EQ(qmgr_->get_hwlifid_qstate_address(1, 0, 0), INVALID_MEM_ADDRESS);
}

TEST_F(QstateMgrTest, DuplicateLifsAndTypesOutsideTheTableAreRefused)
{
    for (const char *lifs : {
             R"({"lif_id": "1", "hw_lif_id": "5", "qstates": []},
                {"lif_id": "2", "hw_lif_id": "5", "qstates": []})",
             R"({"lif_id": "1", "hw_lif_id": "5", "qstates": []},
                {"lif_id": "1", "hw_lif_id": "6", "qstates": []})",
             R"({"lif_id": "1", "hw_lif_id": "5", "qstates": [
                 {"qtype": "8", "qsize": "64", "qaddr": "0"}]})"}) {
        EXPECT_EQ(load(lifs), nullptr) << lifs;
    }
}

TEST_F(QstateMgrTest, BadFilesGiveNullOrTheLibraryError)
{
    EXPECT_EQ(qstate_mgr::factory(nullptr), nullptr);
    EXPECT_EQ(qstate_mgr::factory((dir() + "/none.json").c_str()), nullptr);
    EXPECT_ANY_THROW(load(R"({"lif_id": "x", "hw_lif_id": "1", "qstates": []})"));
    EXPECT_ANY_THROW(load(R"({"lif_id": "1", "hw_lif_id": "1"})"));
    EXPECT_ANY_THROW(qstate_mgr::factory(write("bad.json", "{").c_str()));
}

}    // namespace
