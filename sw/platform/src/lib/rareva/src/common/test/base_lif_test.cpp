// The LIF base's pipeline steps on the simulated card: creation,
// initialisation and the queue-state map through the device API and the
// pipeline client, and the LIF's name in the pipeline.
#include <string>

#include "core/test/devicemgr_fixture.hpp"
#include "lif_devapi_double.hpp"
#include "rareva/device.hpp"
#include "rareva/pd_client.hpp"

namespace devemu_test {
namespace {

constexpr uint64_t LIF_ID = 90;

// A LIF whose members the test sets as a LIF's constructor would.
class PlainLif : public BaseLif {
public:
    // Stands in for the device manager: the API, pipeline client and LIF information must be in
    // place before LifInit or LifNameSet is called.
    PlainLif(sdk::platform::devapi *api, PdClient *client) : BaseLif("plain_lif0")
    {
        dev_api = api;
        pd = client;
        hal_lif_info.lif_id = LIF_ID;
        hal_lif_info.queue_info[0] = {0, 1, 2, 0, {}};    // 4 queues of 64 bytes
        hal_lif_info.lif_state = 1;
    }
    // Spoils the queue size so that LifInit fails at the queue-state map, after the create and
    // init calls have succeeded.
    void break_queue_table(void) { hal_lif_info.queue_info[0].size = 8; }
    const sdk::platform::lif_info_s &info(void) const { return hal_lif_info; }
    bool initialized(void) const { return lif_initialized; }
};

class BaseLifTest : public DeviceMgrTest {
protected:
    // The device manager is built before each test body, because lif() takes the pipeline client
    // from it.
    void SetUp() override
    {
        DeviceMgrTest::SetUp();
        dm_ = std::make_unique<DeviceManager>(&cfg_);
        dm_->PlatformInit(&cfg_);
    }
    PlainLif lif(sdk::platform::devapi *api) { return PlainLif(api, dm_->pd_client); }

    lif_devapi_double api_;
};

TEST_F(BaseLifTest, LifInitCreatesInitialisesAndMapsTheLifOnce)
{
    PlainLif l = lif(&api_);
    EXPECT_EQ(l.LifInit(), 0);
    EXPECT_TRUE(l.initialized());
    EXPECT_EQ(api_.calls, (std::vector<std::string>{"lif_create(90, 1)", "lif_init(90)"}));
    // The pipeline client placed the LIF's queue states.
    EXPECT_NE(l.info().qstate_addr[0], 0u);

    // With the log emptied, a second LifInit must answer 0 without reaching the device API again.
    api_.calls.clear();
    EXPECT_EQ(l.LifInit(), 0);
    EXPECT_TRUE(api_.calls.empty());
}

TEST_F(BaseLifTest, LifInitAnswersTheStepThatFailedAndStaysUninitialised)
{
    // Each row gives the result and the number of API calls made by then: -2 after create fails (1
    // call), -3 after init fails (2), and -4 when the queue map fails, which still shows 2 because
    // mapping goes through the pipeline client.
    struct {
        const char *fail;
        bool break_queues;
        int result;
        size_t calls;
    } cases[] = {
        {"lif_create", false, -2, 1},
        {"lif_init", false, -3, 2},
        {"", true, -4, 2},
    };
    for (const auto &c : cases) {
        // A new double and LIF for each row keep the calls and the armed failure of one row out of
        // the next.
        lif_devapi_double api;
        api.fail_next(c.fail, sdk::SDK_RET_ERR);
        PlainLif l = lif(&api);
        if (c.break_queues) {
            l.break_queue_table();
        }
        EXPECT_EQ(l.LifInit(), c.result) << c.fail;
        EXPECT_FALSE(l.initialized()) << c.fail;
        EXPECT_EQ(api.calls.size(), c.calls) << c.fail;
    }
    // Without a device API the answer is -1 and the error line is logged once.
    PlainLif none = lif(nullptr);
    EXPECT_EQ(none.LifInit(), -1);
    EXPECT_EQ(log_.count("plain_lif0: Uninitialized devapi"), 1u);
}

TEST_F(BaseLifTest, LifNameSetKeepsAtMost255CharactersAndANul)
{
    PlainLif l = lif(&api_);
    // Longer than the limit, so both the stored name and the one sent to the API must be the first
    // 255 characters.
    const std::string long_name(300, 'n');
    EXPECT_EQ(l.LifNameSet(long_name.c_str()), 0);
    EXPECT_EQ(std::string(l.info().name), long_name.substr(0, 255));
    EXPECT_EQ(api_.calls,
              (std::vector<std::string>{"lif_upd_name(90, " + long_name.substr(0, 255) + ")"}));

    // A refused name must not be stored either: the LIF's own copy stays empty.
    PlainLif none = lif(nullptr);
    EXPECT_EQ(none.LifNameSet("x"), -1);
    EXPECT_EQ(none.info().name[0], '\0');
}

}    // namespace
}    // namespace devemu_test
