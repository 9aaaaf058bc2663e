// The three MTD requests the card's software makes of a flash partition's
// device node (MEMGETINFO, MEMUNLOCK, MEMERASE of <mtd/mtd-abi.h>). No MTD
// device exists off the card, so a partition is a regular file: its size
// is the partition's, its erase block MTD_FILE_ERASE_SIZE bytes, and an
// erase writes 0xFF over the block. Each request is logged through
// callrecord as "mtd_getinfo", "mtd_unlock" or "mtd_erase" with its offset
// and length and can be made to fail once with a chosen result.
#pragma once

#include <mtd/mtd-abi.h>

#include <cstdint>

namespace mtdaccess {

constexpr uint32_t MTD_FILE_ERASE_SIZE = 4096;

// 0, or -1 when the request fails (errno set).
int mtd_getinfo(int fd, mtd_info_user *info);
int mtd_unlock(int fd, const erase_info_user *range);
int mtd_erase(int fd, const erase_info_user *range);

}    // namespace mtdaccess
