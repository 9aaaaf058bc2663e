// A whole firmware update through a device's command page: the image in
// chunks of the page's data area, then the install by the firmware tool.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "eth_cmd_fixture.hpp"
#include "rareva/cmd_runner.hpp"
#include "rareva/fw_update.hpp"
#include "sdk/card_root.hpp"

namespace devemu_test {
namespace {

// Sends a 9637-byte image through the PF's command page, one download command per chunk, then asks
// for the install. A recording command runner stands in for the external tool, so the test sees
// which commands would have run. Afterwards the image file on the card must equal the source
// bytes, and the device that sent the commands must own the update.
constexpr uint64_t DATA_AREA = 136;    // the data area's offset in the page
constexpr uint32_t DATA_AREA_SIZE = 2048 - DATA_AREA;

using EthFwUpdateTest = EthCmdTest;

TEST_F(EthFwUpdateTest, ImageDownloadedOverThePageIsInstalled)
{
    std::filesystem::create_directories(sdk::card_path("/update"));
    std::vector<rareva::command_s> ran;
    rareva::set_command_runner([&](const rareva::command_s &c) {
        ran.push_back(c);
        return 0;
    });
    // Five full chunks of 1912 bytes and a tail of 77, so six downloads, the last at offset 9560.
    std::vector<uint8_t> image(5 * DATA_AREA_SIZE + 77);
    for (size_t i = 0; i < image.size(); i++) {
        // The pattern repeats every 256 bytes, which does not divide 1912, so a chunk stored in
        // another's place shows up in the comparison.
        image[i] = uint8_t(i * 31 + 7);
    }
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
    // The runner holds a reference to the local vector, so it is replaced before that goes out of
    // scope.
    rareva::set_command_runner({});

    std::ifstream in(sdk::card_path(FW_IMAGE_FILE), std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), image);
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[1].args, (std::vector<std::string>{"-p", sdk::card_path(FW_IMAGE_FILE), "-i",
                                                     "all"}));
    EXPECT_EQ(fw_update_owner(), "eth0");
    FwUpdateReset("");
}

}    // namespace
}    // namespace devemu_test
