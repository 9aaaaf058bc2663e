/*
 * Locates device-command pages by scanning card memory. The region lookup turns the partition's
 * entry into an address range, the range scan steps through it page by page, and is_device_page
 * decides which pages are kept.
 */
#include "hostsim/devcmd_page.hpp"

#include <atomic>
#include <cstdint>

#include "cardsim/card.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace hostsim {

bool
is_device_page (const vorta_dev_regs &page, uint32_t signature)
{
    // The card may be writing the block while another process scans it.
    auto &info = const_cast<vorta_dev_info_regs &>(page.info);
    // atomic_ref needs a non-const object, hence the cast above; the page is only read. The
    // version is looked at only when the signature matches.
    return std::atomic_ref<uint32_t>(info.signature).load(std::memory_order_acquire) ==
               signature &&
           std::atomic_ref<uint8_t>(info.version).load(std::memory_order_acquire) ==
               VORTA_DEV_INFO_VERSION;
}

std::vector<devcmd_page>
find_pages (cardsim::card &card, uint64_t start, uint64_t size, uint32_t signature)
{
    std::vector<devcmd_page> pages;
    // Written as subtractions so that the test itself cannot wrap; the second relies on the first
    // having passed.
    if (start > UINT64_MAX - VORTA_DEV_PAGE_SIZE ||
        size > UINT64_MAX - VORTA_DEV_PAGE_SIZE - start) {
        return pages;    // a range that runs past every address
    }
    const uint64_t end = start + size;
    // For start 0x1800 and size 0x2800 the scan covers 0x2000 and 0x3000; partial pages at either
    // end are skipped.
    uint64_t addr = (start + VORTA_DEV_PAGE_SIZE - 1) / VORTA_DEV_PAGE_SIZE * VORTA_DEV_PAGE_SIZE;
    for (; addr + VORTA_DEV_PAGE_SIZE <= end; addr += VORTA_DEV_PAGE_SIZE) {
        auto *page = reinterpret_cast<vorta_dev_regs *>(card.phys(addr, VORTA_DEV_PAGE_SIZE));
        // An unmapped page ends the scan, but the pages found before it are still returned.
        if (page == nullptr) {
            break;
        }
        if (is_device_page(*page, signature)) {
            pages.push_back({addr, page});
        }
    }
    return pages;
}

std::vector<devcmd_page>
find_pages (cardsim::card &card, sdk::platform::utils::mpartition &mpart, uint32_t signature)
{
    uint64_t size = 0;
    const uint64_t start = mpart.start_addr("devcmd", &size);
    if (start == sdk::platform::utils::INVALID_MEM_ADDRESS) {
        return {};
    }
    return find_pages(card, start, size, signature);
}

}    // namespace hostsim
