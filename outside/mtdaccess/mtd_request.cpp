/*
 * Answers flash partition requests on a regular file. Each request runs inside callrecord::serve
 * with its arguments as text; unlock and erase share one range check, and failures set errno and
 * return -1. Only erase changes the file.
 */
#include "mtdaccess/mtd_request.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"

namespace mtdaccess {

namespace {

// The text is made before the range is checked, so a null range needs a text too.
std::string
range_text (const erase_info_user *r)
{
    return r ? std::to_string(r->start) + " " + std::to_string(r->length) : "null";
}

// The range lies on erase blocks inside the partition.
bool
valid_range (int fd, const erase_info_user *r)
{
    struct stat st;
    // The sum is taken in 64 bits: 0xFFFFF000 + 0x1000 would wrap to 0 in 32 bits and pass as
    // inside the file.
    return r && fstat(fd, &st) == 0 && r->start % MTD_FILE_ERASE_SIZE == 0 &&
           r->length % MTD_FILE_ERASE_SIZE == 0 &&
           uint64_t{r->start} + r->length <= static_cast<uint64_t>(st.st_size);
}

int
fail (int err)
{
    errno = err;
    return -1;
}

}    // namespace

int
mtd_getinfo (int fd, mtd_info_user *info)
{
    return callrecord::serve("mtd_getinfo", std::to_string(fd), [&] {
        struct stat st;
        if (info == nullptr || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            return fail(EINVAL);
        }
        *info = {};
        info->type = MTD_NORFLASH;
        info->flags = MTD_WRITEABLE;
        info->size = static_cast<uint32_t>(st.st_size);
        info->erasesize = MTD_FILE_ERASE_SIZE;
        info->writesize = 1;
        return 0;
    });
}

int
mtd_unlock (int fd, const erase_info_user *range)
{
    // A file has no lock to lift, so a valid range is all it takes.
    return callrecord::serve("mtd_unlock", range_text(range),
                             [&] { return valid_range(fd, range) ? 0 : fail(EINVAL); });
}

int
mtd_erase (int fd, const erase_info_user *range)
{
    return callrecord::serve("mtd_erase", range_text(range), [&] {
        if (!valid_range(fd, range)) {
            return fail(EINVAL);
        }
        // A length of 0 passes the check and writes nothing. pwrite leaves the descriptor's file
        // position alone.
        const std::vector<uint8_t> ones(range->length, 0xFF);
        return pwrite(fd, ones.data(), ones.size(), range->start) ==
                       static_cast<ssize_t>(ones.size())
                   ? 0
                   : fail(EIO);
    });
}

}    // namespace mtdaccess
