// The Vital Product Data in PCI's resource format: large resources with a
// tag byte and a 16-bit little-endian length, keywords of two letters and
// a length byte.
#include <algorithm>
#include <cstring>
#include <string>

#include "callrecord/callrecord.hpp"
#include "hostbus/pciehw.hpp"
#include "pciehw_vpd_cap.hpp"

namespace {

constexpr uint8_t TAG_ID_STRING = 0x82;
constexpr uint8_t TAG_VPD_R = 0x90;
constexpr uint8_t TAG_END = 0x78;

std::string
text (const char (&field)[PCIEMGR_PARAM_TEXT_LEN])
{
    return std::string(field, strnlen(field, sizeof(field)));
}

void
put_large (std::string *out, uint8_t tag, const std::string &body)
{
    out->push_back(char(tag));
    out->push_back(char(body.size() & 0xff));
    out->push_back(char(body.size() >> 8));
    *out += body;
}

void
put_keyword (std::string *body, const char *key, const std::string &value)
{
    if (!value.empty()) {
        *body += std::string(key, 2);
        body->push_back(char(value.size()));
        *body += value;
    }
}

// The whole image, or empty when it does not fit.
std::string
build (const pciemgr_params_t &p)
{
    if (p.vpd_rsrv > 254) {
        return {};    // RV's length byte holds the checksum and the reserve
    }
    std::string ro;
    put_keyword(&ro, "PN", text(p.partnum_pa));
    put_keyword(&ro, "EC", text(p.eclevel));
    put_keyword(&ro, "SN", text(p.serialnum_pa));
    put_keyword(&ro, "V0", text(p.fwvers));
    put_keyword(&ro, "V1", text(p.macaddr));
    put_keyword(&ro, "V2", text(p.mfgdate));
    put_keyword(&ro, "V3", std::to_string(p.vpd_format));
    // RV: a checksum byte that makes every byte up to it sum to zero, then
    // the reserved bytes.
    ro += "RV";
    ro.push_back(char(1 + p.vpd_rsrv));
    std::string image;
    put_large(&image, TAG_ID_STRING, text(p.id_pa));
    put_large(&image, TAG_VPD_R, ro + std::string(1 + p.vpd_rsrv, '\0'));
    const size_t checksum_at = image.size() - p.vpd_rsrv - 1;
    uint8_t sum = 0;
    for (size_t i = 0; i < checksum_at; i++) {
        sum = uint8_t(sum + uint8_t(image[i]));
    }
    image[checksum_at] = char(uint8_t(-sum));
    image.push_back(char(TAG_END));
    return image.size() <= PCIEHW_VPD_SIZE ? image : std::string();
}

}    // namespace

int
pciehw_vpd_update (void)
{
    return callrecord::serve("pciehw_vpd_update", "", [] {
        pciehw_shmem_t *shmem = pciehw_get_shmem();
        const std::string image = shmem ? build(shmem->params) : std::string();
        if (image.empty()) {
            return -1;
        }
        memset(shmem->vpd, 0, sizeof(shmem->vpd));
        memcpy(shmem->vpd, image.data(), image.size());
        shmem->vpdlen = uint32_t(image.size());
        return 0;
    });
}

int
pciehw_vpd_read (uint8_t *buf, size_t len)
{
    const pciehw_shmem_t *shmem = pciehw_get_shmem();
    if (shmem == nullptr) {
        return -1;
    }
    const size_t n = std::min<size_t>(len, shmem->vpdlen);
    memcpy(buf, shmem->vpd, n);
    return int(n);
}

bool
pciehw_vpd_cfgwr (pciehcfg_t *cfg, uint16_t offset, uint8_t size, uint32_t val)
{
    // A malformed access goes on to be refused as any other.
    const bool aligned = (size == 1 || size == 2 || size == 4) && offset % size == 0;
    const bool reaches = offset < PCIEHCFG_VPD_ADDR + 2 && offset + size > PCIEHCFG_VPD_ADDR;
    if (!aligned || !reaches || cfg->cur[PCIEHCFG_VPD_CAP] != PCIEHCFG_VPD_CAP_ID) {
        return false;
    }
    // The address word as the write leaves it; the bytes before it (the
    // capability's id and next pointer) are read-only.
    uint8_t word[2] = {cfg->cur[PCIEHCFG_VPD_ADDR], cfg->cur[PCIEHCFG_VPD_ADDR + 1]};
    for (uint8_t i = 0; i < size; i++) {
        const int at = offset + i - PCIEHCFG_VPD_ADDR;
        if (at >= 0 && at < 2) {
            word[at] = uint8_t(val >> (8 * i));
        }
    }
    const uint16_t addr = uint16_t(word[0] | word[1] << 8);
    if (addr & PCIEHCFG_VPD_FLAG) {
        return true;    // the image is read-only
    }
    uint8_t image[PCIEHW_VPD_SIZE + 4] = {};
    pciehw_vpd_read(image, PCIEHW_VPD_SIZE);
    const uint16_t at = std::min<uint16_t>(addr, PCIEHW_VPD_SIZE);
    memcpy(&cfg->cur[PCIEHCFG_VPD_DATA], &image[at], 4);
    const uint16_t done = addr | PCIEHCFG_VPD_FLAG;
    cfg->cur[PCIEHCFG_VPD_ADDR] = uint8_t(done);
    cfg->cur[PCIEHCFG_VPD_ADDR + 1] = uint8_t(done >> 8);
    return true;
}
