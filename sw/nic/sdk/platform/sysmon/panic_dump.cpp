// The kernel panic dump: saved from its flash partition to "/obfl/", and
// the partition erased only once the copy is safely written.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "card_files.hpp"
#include "mtdaccess/mtd_request.hpp"
#include "sdk/platform/sysmon/sysmon.hpp"
#include "sysmon_log.hpp"

namespace {

// Finds the panic partition in the MTD list, checks the header at its start and copies the dump
// that follows to a log file. The partition is erased after that copy has been written in full,
// and the panic callback runs after the erase. A failure at any earlier step returns without the
// callback, and check_panic_dump closes the device on each path after opening it.
constexpr char MTD_LIST[] = "/proc/mtd";
constexpr char PANIC_PARTITION[] = "panicbuf";
constexpr char KDUMP_LOG[] = "/obfl/kdump.log";
constexpr char KDUMP_LOG_OLD[] = "/obfl/kdump.log.1";
constexpr uint32_t PANIC_MAGIC = 0x9d7a7318;

// Sits at offset 0 of the partition; length counts the dump bytes after these eight, not the
// header itself.
struct panic_header_s {
    uint32_t magic;
    uint32_t length;
};

// The device name of the panic partition ("mtd5"), or "" when none.
std::string
panic_device (void)
{
    FILE *f = fopen(sysmon::card_file(MTD_LIST).c_str(), "r");
    if (f == nullptr) {
        return "";
    }
    std::string name;
    char line[256];
    while (name.empty() && fgets(line, sizeof(line), f)) {
        const char *colon = strchr(line, ':');
        // The match is anywhere in the line, and the name is what stands before the colon: "mtd5:
        // ..." gives "mtd5".
        if (strstr(line, PANIC_PARTITION) && colon) {
            name.assign(line, colon - line);
        }
    }
    fclose(f);
    // A device name is one path component.
    return name.find('/') == std::string::npos && name != "." && name != ".." ? name : "";
}

bool
save_dump (const char *dump, uint32_t length)
{
    const std::string log = sysmon::card_file(KDUMP_LOG);
    // Keeps one earlier log. The result is ignored because there may be no log to move yet.
    rename(log.c_str(), sysmon::card_file(KDUMP_LOG_OLD).c_str());
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Error opening %s", KDUMP_LOG);
        return false;
    }
    // A short write counts as failure, which keeps the caller from erasing the flash copy.
    const bool complete = write(fd, dump, length) == static_cast<ssize_t>(length);
    close(fd);
    if (!complete) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Error writing to %s", KDUMP_LOG);
    }
    return complete;
}

// Unlocks and erases block by block, stopping at the first failure. The caller must have ruled out
// an erasesize of 0, with which the loop would not advance.
bool
erase_partition (int fd, const mtd_info_user &info)
{
    for (uint32_t at = 0; at < info.size; at += info.erasesize) {
        const erase_info_user block = {at, info.erasesize};
        if (mtdaccess::mtd_unlock(fd, &block) != 0 || mtdaccess::mtd_erase(fd, &block) != 0) {
            return false;
        }
    }
    return true;
}

void
save_panic (int fd, const std::string &dev)
{
    panic_header_s h;
    if (pread(fd, &h, sizeof(h), 0) != sizeof(h)) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Error reading %s", dev.c_str());
        return;
    }
    // No dump is waiting, so this returns without logging an error.
    if (h.magic != PANIC_MAGIC) {
        return;
    }
    mtd_info_user info;
    // The sum is done in 64 bits: in 32 bits a length of 0xffffffff plus 8 would wrap to 7 and
    // pass. The header counts towards the partition size too.
    if (mtdaccess::mtd_getinfo(fd, &info) != 0 || info.erasesize == 0 ||
        uint64_t{h.length} + sizeof(h) > info.size) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Invalid length %u", h.length);
        return;
    }
    // An empty dump still gets a one-byte buffer, and nothrow makes a failed allocation a null
    // pointer that the next test can catch.
    std::unique_ptr<char[]> dump(new (std::nothrow) char[h.length ? h.length : 1]);
    if (dump == nullptr) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Error allocating %u bytes", h.length);
        return;
    }
    if (pread(fd, dump.get(), h.length, sizeof(h)) != static_cast<ssize_t>(h.length)) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Error reading data from %s", dev.c_str());
        return;
    }
    // The order matters: the short circuit leaves the partition alone unless the copy was
    // complete.
    if (!save_dump(dump.get(), h.length) || !erase_partition(fd, info)) {
        return;
    }
    if (g_sysmon_cfg.panic_event_cb) {
        g_sysmon_cfg.panic_event_cb();
    }
    SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "%s flash erased and %s created", PANIC_PARTITION,
               KDUMP_LOG);
}

}    // namespace

void
check_panic_dump (void)
{
    const std::string name = panic_device();
    if (name.empty()) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Could not find MTD name");
        return;
    }
    const std::string dev = "/dev/" + name;
    // Opened for writing as well because the same descriptor is used for the erase.
    int fd = open(sysmon::card_file(dev.c_str()).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Error opening %s", dev.c_str());
        return;
    }
    save_panic(fd, dev);
    close(fd);
}
