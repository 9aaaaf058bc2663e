// The Ethernet function's VPD capability as a host reads it: configuration
// accesses to its address and data registers, answered from the card's
// VPD image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "hostbus/pciehw.hpp"
#include "hostside/card_side.hpp"
#include "hostside/host.hpp"

namespace {

using namespace hosttest;
using hostside::host;

constexpr uint32_t VPD_CAP_ID = 3;
constexpr uint32_t VPD_FLAG = 0x8000;

// The offset of the function's VPD capability, found by walking its list;
// 0 when it has none.
uint16_t
vpd_cap_of (host &h, uint16_t bdf)
{
    uint32_t at = 0, id = 0;
    if (h.cfg_read(bdf, 0x34, 1, &at) != hostside::OK) {
        return 0;
    }
    for (int hops = 0; at != 0 && hops < 48; hops++) {
        if (h.cfg_read(bdf, uint16_t(at), 1, &id) != hostside::OK) {
            return 0;
        }
        if (id == VPD_CAP_ID) {
            return uint16_t(at);
        }
        if (h.cfg_read(bdf, uint16_t(at + 1), 1, &at) != hostside::OK) {
            return 0;
        }
    }
    return 0;
}

// As a driver reads VPD: the address with the flag clear, then wait for the
// flag and take the data.
bool
vpd_read (host &h, uint16_t bdf, uint16_t cap, uint32_t addr, uint32_t *data)
{
    uint32_t word = 0;
    return h.cfg_write(bdf, cap + 2, 2, addr) == hostside::OK &&
           h.cfg_read(bdf, cap + 2, 2, &word) == hostside::OK && word == (addr | VPD_FLAG) &&
           h.cfg_read(bdf, cap + 4, 4, data) == hostside::OK;
}

class HostVpd : public CardSide {};

TEST_F(HostVpd, TheHostReadsTheImageAndCannotWriteIt)
{
    pciehw_shmem_t *shmem = pciehw_get_shmem();
    ASSERT_NE(shmem, nullptr);
    strcpy(shmem->params.id_pa, "Test Ethernet Adapter");
    strcpy(shmem->params.partnum_pa, "PN-1234-56");
    strcpy(shmem->params.serialnum_pa, "SN000123");
    ASSERT_EQ(pciehw_vpd_update(), 0);
    std::vector<uint8_t> image(PCIEHW_VPD_SIZE);
    const int len = pciehw_vpd_read(image.data(), image.size());
    ASSERT_GT(len, 16);
    image.resize(size_t(len));

    const int rc = as_host([&image] {
        host h({});
        HOST_CHECK(h.power_on() == hostside::OK && h.enumerate() == hostside::OK);
        const uint16_t pf = h.find(VENDOR, PCIEHDEVICE_ETH_PF_ID)->bdf;
        const uint16_t cap = vpd_cap_of(h, pf);
        HOST_CHECK(cap != 0);
        uint32_t next = 0xff;
        HOST_CHECK(h.cfg_read(pf, cap + 1, 1, &next) == hostside::OK && next == 0);

        for (uint32_t addr = 0; addr < image.size(); addr += 4) {
            uint32_t data = 0;
            uint8_t want[4] = {};
            memcpy(want, image.data() + addr, std::min<size_t>(4, image.size() - addr));
            HOST_CHECK(vpd_read(h, pf, cap, addr, &data));
            HOST_CHECK(memcmp(&data, want, 4) == 0);
        }

        // A VPD write: the data, then the address with the flag set. The
        // registers keep what the last read left, and so does the image.
        uint32_t word = 0, data = 0, after = 0;
        HOST_CHECK(vpd_read(h, pf, cap, 4, &data));
        HOST_CHECK(h.cfg_write(pf, cap + 4, 4, 0xdeadbeef) == hostside::OK);
        HOST_CHECK(h.cfg_write(pf, cap + 2, 2, VPD_FLAG | 0) == hostside::OK);
        HOST_CHECK(h.cfg_read(pf, cap + 2, 2, &word) == hostside::OK && word == (VPD_FLAG | 4));
        HOST_CHECK(h.cfg_read(pf, cap + 4, 4, &after) == hostside::OK && after == data);
        HOST_CHECK(vpd_read(h, pf, cap, 0, &data) && memcmp(&data, image.data(), 4) == 0);

        // Past the image, and past the room for one, the data reads zeros.
        const uint32_t beyond[] = {uint32_t(image.size() + 3) & ~3u, PCIEHW_VPD_SIZE, 0x7ffc};
        for (uint32_t addr : beyond) {
            HOST_CHECK(vpd_read(h, pf, cap, addr, &data) && data == 0);
        }
        return 0;
    });
    ASSERT_EQ(rc, 0);
    std::vector<uint8_t> again(image.size());
    ASSERT_EQ(pciehw_vpd_read(again.data(), again.size()), len);
    EXPECT_EQ(again, image);
}

}    // namespace
