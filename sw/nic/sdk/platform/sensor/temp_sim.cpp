#include "temp_sim.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "sdk/card_root.hpp"
#include "sdk/fd_read.hpp"
#include "sdk/json_read.hpp"
#include "sdk/platform/sensor/sensor.hpp"

namespace sdk::platform::sensor {

namespace {

constexpr uint32_t MAX_SIM_TEMP = 255;

// Anyone who may write the file chooses the die temperature, and a high
// enough one power-cycles the card: only a file that root or this process's
// user alone can change is believed.
bool
trusted (int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_uid == 0 || st.st_uid == geteuid()) &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A whole number 0..255 written in decimal digits, as JSON numbers and
// strings both reach the tree as text.
bool
whole_temp (const std::string &text, int32_t *value)
{
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const uint32_t v = std::stoul(text);
    if (v > MAX_SIM_TEMP) {
        return false;
    }
    *value = static_cast<int32_t>(v);
    return true;
}

}    // namespace

void
apply_temp_sim (int32_t *temperature)
{
    const std::string path = sdk::card_path(TEMP_SIM_FILE);
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            printf("ignoring %s: cannot open it safely\n", path.c_str());
        }
        return;
    }
    std::string text;
    const bool safe = trusted(fd);
    // One byte beyond what the JSON readers take is enough to refuse it.
    const bool read_ok =
        safe && sdk::read_all(fd, &text, JSON_MAX_BYTES + 1) == sdk::read_result::end;
    close(fd);
    if (!safe) {
        printf("ignoring %s: not a regular file of root or this user, writable by it alone\n",
               path.c_str());
        return;
    }
    boost::property_tree::ptree tree;
    try {
        if (!read_ok) {
            throw std::runtime_error("read");
        }
        sdk::json_parse(text, tree, path);
    } catch (const std::exception &) {
        printf("cannot read temperature property value from %s file\n", path.c_str());
        return;
    }
    if (auto v = tree.get_optional<std::string>("dietemp")) {
        whole_temp(*v, temperature);
    }
}

}    // namespace sdk::platform::sensor
