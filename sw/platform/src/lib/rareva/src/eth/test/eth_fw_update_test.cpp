// A whole firmware update: the image in chunks of the device page's data
// area, or in host memory where a LIF's copy queue fetches it, then the
// install by the firmware tool.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "edmaq/edmaq.hpp"
#include "eth_cmd_fixture.hpp"
#include "hostsim/host_function.hpp"
#include "rareva/fw_buffer.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "rareva/cmd_runner.hpp"
#include "rareva/fw_update.hpp"
#include "sdk/card_root.hpp"

namespace devemu_test {
namespace {

constexpr uint64_t DATA_AREA = 136;    // the data area's offset in the page
constexpr uint32_t DATA_AREA_SIZE = 2048 - DATA_AREA;

class EthFwUpdateTest : public EthCmdTest {
protected:
    void SetUp() override
    {
        EthCmdTest::SetUp();
        std::filesystem::create_directories(sdk::card_path("/update"));
        rareva::set_command_runner([this](const rareva::command_s &c) {
            ran_.push_back(c);
            return 0;
        });
    }
    void TearDown() override
    {
        rareva::set_command_runner({});
        FwUpdateReset("");
        EthCmdTest::TearDown();
    }

    static std::vector<uint8_t> image_of(size_t size)
    {
        std::vector<uint8_t> image(size);
        for (size_t i = 0; i < image.size(); i++) {
            image[i] = uint8_t(i * 31 + 7);
        }
        return image;
    }
    // The install asked for, and the image it found in the update file.
    void expect_installed(const std::vector<uint8_t> &image, const std::string &owner)
    {
        std::ifstream in(sdk::card_path(FW_IMAGE_FILE), std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), image);
        ASSERT_EQ(ran_.size(), 2u);
        EXPECT_EQ(ran_[1].args, (std::vector<std::string>{"-p", sdk::card_path(FW_IMAGE_FILE),
                                                          "-i", "all"}));
        EXPECT_EQ(fw_update_owner(), owner);
    }

    std::vector<rareva::command_s> ran_;
};

TEST_F(EthFwUpdateTest, ImageDownloadedOverThePageIsInstalled)
{
    const std::vector<uint8_t> image = image_of(5 * DATA_AREA_SIZE + 77);
    for (uint32_t off = 0; off < image.size(); off += DATA_AREA_SIZE) {
        const uint32_t len = std::min<uint32_t>(DATA_AREA_SIZE, image.size() - off);
        memcpy(pf_->devcmd->data, image.data() + off, len);
        vorta_dev_cmd cmd = command(VORTA_CMD_FW_DOWNLOAD);
        put<uint32_t>(cmd, 4, off);
        put<uint64_t>(cmd, 8, DATA_AREA);
        put<uint32_t>(cmd, 16, len);
        ASSERT_EQ(run(pf_, cmd), VORTA_RC_SUCCESS) << off;
    }
    vorta_dev_cmd install = command(VORTA_CMD_FW_CONTROL);
    put<uint8_t>(install, 4, VORTA_FW_INSTALL);
    EXPECT_EQ(run(pf_, install), VORTA_RC_SUCCESS);
    expect_installed(image, "eth0");
}

// The driver puts the image in its host memory and hands the LIF one chunk
// address after another; chunks larger than one copy, and an image larger
// than the card's buffer, which is written out to the file as it fills.
TEST_F(EthFwUpdateTest, ImageFetchedFromHostMemoryByTheCopyQueueIsInstalled)
{
    constexpr uint64_t HOST_IMAGE = 0x400000;
    constexpr uint32_t CHUNK = 3 * FW_EDMA_MAX_PIECE + 1000;
    const std::vector<uint8_t> image = image_of(fw_buffer().size + CHUNK + 333);
    EthLif &l = lif(pf_);
    // The copy queue started as LIF_INIT starts it.
    const uint64_t qstate = pf_->rareva_region->alloc(64, 64);
    ASSERT_TRUE(l.edmaq->init(nullptr, qstate, 0, 0, 0));
    const hostsim::host_function fn(static_cast<uint16_t>(l.res->lif_id), true);
    ASSERT_TRUE(fn.write(HOST_IMAGE, image));

    for (uint32_t off = 0; off < image.size(); off += CHUNK) {
        vorta_dev_cmd cmd = command(VORTA_CMD_FW_DOWNLOAD_V1);
        put<uint32_t>(cmd, 4, off);
        put<uint64_t>(cmd, 8, HOST_IMAGE + off);
        put<uint32_t>(cmd, 16, std::min<uint32_t>(CHUNK, image.size() - off));
        vorta_dev_cmd_comp comp{};
        ASSERT_EQ(l.CmdHandler(&cmd, nullptr, &comp, data_), VORTA_RC_SUCCESS) << off;
    }
    vorta_dev_cmd install = command(VORTA_CMD_FW_CONTROL);
    put<uint8_t>(install, 4, VORTA_FW_INSTALL);
    vorta_dev_cmd_comp comp{};
    EXPECT_EQ(l.CmdHandler(&install, nullptr, &comp, data_), VORTA_RC_SUCCESS);
    expect_installed(image, l.Name());
}

}    // namespace
}    // namespace devemu_test
