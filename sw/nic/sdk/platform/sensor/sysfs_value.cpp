/*
 * Reads single integers from hwmon files below the card root, opening and closing the file on each
 * call so that no state is kept between reads.
 */
#include "sysfs_value.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "sdk/card_root.hpp"

namespace sdk::platform::sensor {

namespace {

std::string
hwmon_path (const char *file)
{
    return sdk::card_path(std::string(HWMON_DIR) + file);
}

}    // namespace

bool
hwmon_exists (const char *file)
{
    return access(hwmon_path(file).c_str(), F_OK) == 0;
}

int
hwmon_read (const char *file, int32_t *value)
{
    int fd = open(hwmon_path(file).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -2;
    }
    // One byte stays free for the terminator; an empty file gives n = 0 and ends as -22.
    char buf[32];
    ssize_t n = read(fd, buf, sizeof(buf) - 1);
    close(fd);
    if (n < 0) {
        return -5;
    }
    buf[n] = '\0';
    return sscanf(buf, "%d", value) == 1 ? 0 : -22;
}

}    // namespace sdk::platform::sensor
