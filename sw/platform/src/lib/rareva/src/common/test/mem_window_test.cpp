// Card-memory windows: bounds, chunked unmapped copies, invalidation ranges
// and element windows, unmapped (sim) and mapped (hw).
#include <cstring>
#include <vector>

#include "core/test/devicemgr_fixture.hpp"
#include "rareva/mem_window.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace devemu_test {
namespace {

// Places windows over the rareva region of the simulated card and checks them by the bytes that
// land in card memory and by the calls chipsim records. The owner's platform picks the path: sim_
// goes through memory calls and hw_ through a mapped pointer, and several tests run both to see
// that they agree. SetUp brings up a device manager first, because base_ comes from its memory
// partition, and starts the call log last so that the bring-up is not counted.
class MemWindowTest : public DeviceMgrTest {
protected:
    void SetUp() override
    {
        DeviceMgrTest::SetUp();
        dm_ = std::make_unique<DeviceManager>(&cfg_);
        dm_->PlatformInit(&cfg_);
        base_ = dm_->pd_client->mp_->start_addr("rareva");
        chipsim::log_start();
    }
    // Keeps the order in which the calls were made, which the test of the split read relies on.
    std::vector<chipsim::call_s> logged(chipsim::call_e kind)
    {
        std::vector<chipsim::call_s> found;
        for (const auto &c : chipsim::calls()) {
            if (c.call == kind) {
                found.push_back(c);
            }
        }
        return found;
    }

    // The two owners differ only in platform, so a different outcome comes from the choice of
    // mapping.
    mem_window_owner_s sim_{"ftl_lif0", sdk::platform::PLATFORM_TYPE_SIM};
    mem_window_owner_s hw_{"ftl_lif0", sdk::platform::PLATFORM_TYPE_HW};
    uint64_t base_ = 0;
};

TEST_F(MemWindowTest, OnlyHapsAndHwMapAWindow)
{
    const struct {
        sdk::platform::platform_type_t platform;
        bool maps;
    } cases[] = {
        {sdk::platform::PLATFORM_TYPE_SIM, false}, {sdk::platform::PLATFORM_TYPE_MOCK, false},
        {sdk::platform::PLATFORM_TYPE_ZEBU, false}, {sdk::platform::PLATFORM_TYPE_HAPS, true},
        {sdk::platform::PLATFORM_TYPE_HW, true},
    };
    for (const auto &c : cases) {
        mem_window_owner_s owner{"ftl_lif0", c.platform};
        mem_access_t w(owner);
        w.reset(base_, 64, true);
        EXPECT_EQ(w.mapped() != nullptr, c.maps) << c.platform;
    }
}

TEST_F(MemWindowTest, MappedAndUnmappedWindowsMoveTheSameBytes)
{
    for (const auto *owner : {&sim_, &hw_}) {
        mem_access_t w(*owner);
        w.reset(base_, 64, true);
        const uint8_t out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // 56 + 8 = 64, so this access ends exactly at the window's end and must still pass.
        w.small_write(56, out, 8);
        uint8_t back[8] = {};
        // Reading card memory directly, not through the window, exposes a write and a read that
        // are wrong in the same way.
        sdk::lib::pal_mem_rd(base_ + 56, back, 8, 0);
        EXPECT_EQ(0, memcmp(back, out, 8));
        uint8_t in[8] = {};
        w.small_read(56, in, 8);
        EXPECT_EQ(0, memcmp(in, out, 8));
    }
}

TEST_F(MemWindowTest, AnUnmappedLargeReadMovesAtMost8192BytesAtATime)
{
    mem_access_t w(sim_);
    w.reset(base_, 20000, true);
    std::vector<uint8_t> buf(20000);
    // 20000 bytes make two full pieces of 8192 and a rest of 3616.
    w.large_read(0, buf.data(), 20000);
    std::vector<uint32_t> lengths;
    for (const auto &c : logged(chipsim::call_e::MEM_READ)) {
        lengths.push_back(c.length);
    }
    EXPECT_EQ(lengths, (std::vector<uint32_t>{8192, 8192, 3616}));
}

TEST_F(MemWindowTest, InvalidationRunsToTheWindowsEndWhenNoSizeIsGiven)
{
    // A size of 0 stands for the rest of the window: offset 60 gives 64 - 60 = 4. Offset 64, the
    // end itself, is accepted and still makes one call, of length 0.
    const struct {
        uint32_t offset, sz, invalidated;
    } cases[] = {{0, 0, 64}, {64, 0, 0}, {8, 16, 16}, {60, 0, 4}};
    for (const auto *owner : {&sim_, &hw_}) {
        mem_access_t w(*owner);
        w.reset(base_, 64, true);
        for (const auto &c : cases) {
            // The log restarts for each row, so the single call found belongs to that row.
            chipsim::log_start();
            w.cache_invalidate(c.offset, c.sz);
            auto inv = logged(chipsim::call_e::P4PLUS_INVALIDATE_CACHE);
            ASSERT_EQ(inv.size(), 1u) << c.offset;
            EXPECT_EQ(inv[0].addr, base_ + c.offset);
            EXPECT_EQ(inv[0].length, c.invalidated) << c.offset;
            EXPECT_EQ(inv[0].mode, 2u);
        }
    }
}

TEST_F(MemWindowTest, ElementsAreWindowsOfTheirShareOfTheBase)
{
    for (const auto *owner : {&sim_, &hw_}) {
        mem_access_vec_t v(*owner);
        v.reset(base_, 8, 256);
        mem_access_t elem(*owner);
        // Index 7 is the last of the eight elements and begins at 7 * 256 = 1792.
        v.get(7, &elem);
        EXPECT_EQ(elem.addr(), base_ + 1792);
        EXPECT_EQ(elem.total_sz(), 256u);
        EXPECT_EQ(elem.mapped(), v.base().mapped() ? v.base().mapped() + 1792 : nullptr);
        // An element never undoes the base window's mapping.
        elem.clear();
        EXPECT_EQ(v.base().mapped() != nullptr, owner == &hw_);
    }
}

using MemWindowDeathTest = MemWindowTest;

TEST_F(MemWindowDeathTest, AccessesOutsideTheWindowEndTheProcess)
{
    mem_access_t w(sim_);
    w.reset(base_, 64, true);
    mem_access_vec_t v(sim_);
    v.reset(base_, 8, 256);
    mem_access_t elem(sim_);
    uint8_t buf[16] = {};
    // 57 + 8 = 65 passes the end by one byte. Each death statement runs in a child process, so the
    // windows here stay as they were for the next one.
    EXPECT_DEATH(w.small_read(57, buf, 8), "");
    EXPECT_DEATH(w.small_write(64, buf, 1), "");
    // Offset and length add up past 2^32: a 32-bit sum would pass.
    EXPECT_DEATH(w.small_read(0xFFFFFFF8u, buf, 16), "");
    // Offset 65 is refused even without a size, while 64 is accepted; 60 + 8 = 68 runs over the
    // end.
    EXPECT_DEATH(w.cache_invalidate(65, 0), "");
    EXPECT_DEATH(w.cache_invalidate(60, 8), "");
    EXPECT_DEATH(v.get(8, &elem), "");
}

}    // namespace
}    // namespace devemu_test
