// The kernel driver: the chip's queues serviced in the kernel, which hands
// the device events up as 128-byte records on its character device.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "hostbus/pciehdev.hpp"
#include "hostbusd/drv.hpp"
#include "hostbusd/pciemgrenv.hpp"
#include "loophelpers/evutil.hpp"
#include "pciesvc/pciesys.hpp"
#include "sdk/card_root.hpp"

namespace {

constexpr int NPORTS = 8;
constexpr unsigned long KHOSTBUS_START = 0xFF04;
constexpr size_t READ_MAX = 1024;

// fd is valid while it is not -1, and watched tells whether the event loop holds the watcher. open
// is set only once every start has succeeded.
struct khostbus_state_s {
    bool open;
    bool watched;
    int fd = -1;
    uint8_t enabled_ports;
    evutil_io watcher;
};
khostbus_state_s g_kh;

std::string
device_path (void)
{
    return sdk::card_path("/dev/khostbus");
}

// Whole records, in order; a partial one at the end is dropped.
void
records_read (void *)
{
    // Room for eight records of 128 bytes in one wakeup.
    char buf[READ_MAX];
    const ssize_t n = read(g_kh.fd, buf, sizeof(buf));
    // The n > 0 test covers an empty read and an error, such as nothing being ready on this
    // non-blocking descriptor.
    for (ssize_t at = 0; n > 0 && at + static_cast<ssize_t>(sizeof(pciehdev_kevent_s)) <= n;
         at += sizeof(pciehdev_kevent_s)) {
        pciehdev_kevent_s record;
        // Copied out because buf has no alignment suited to the record.
        memcpy(&record, buf + at, sizeof(record));
        pciehdev_event(&record);
    }
}

void
unwatch_and_close (void)
{
    if (g_kh.watched) {
        // The watcher must leave the loop before its descriptor is closed, as the number could be
        // reused for another file.
        evutil_remove_fd(ev_default_loop(0), &g_kh.watcher);
        g_kh.watched = false;
    }
    close(g_kh.fd);
    g_kh.fd = -1;
}

int
khostbus_probe (void)
{
    const std::string path = device_path();
    // Asks for both read and write access, because khostbus_open opens the device with O_RDWR.
    return !path.empty() && access(path.c_str(), R_OK | W_OK) == 0 ? 0 : -1;
}

int
khostbus_open (pciemgrenv_t *env)
{
    if (g_kh.open) {
        return -EBUSY;
    }
    g_kh.enabled_ports = env->enabled_ports;
    const std::string path = device_path();
    g_kh.fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (g_kh.fd < 0) {
        pciesys_logerror("%s: %s\n", path.c_str(), strerror(errno));
        return -1;
    }
    evutil_add_fd(ev_default_loop(0), &g_kh.watcher, g_kh.fd, records_read, nullptr);
    g_kh.watched = true;
    for (int port = 0; port < NPORTS; port++) {
        if ((g_kh.enabled_ports & (1u << port)) && ioctl(g_kh.fd, KHOSTBUS_START) < 0) {
            pciesys_logerror("khostbus_start: %s\n", strerror(errno));
            // Undoes the watcher and descriptor; open is still false, so a later call may try
            // again.
            unwatch_and_close();
            return -1;
        }
    }
    g_kh.open = true;
    return 0;
}

void
khostbus_close (pciemgrenv_t *)
{
    if (!g_kh.open) {
        return;
    }
    unwatch_and_close();
    // The member initialiser puts fd back to -1, not 0.
    g_kh = {};
}

}    // namespace

// The null slots are poll and the three upgrade calls, for which the callers in drv.cpp return 0.
const drv_ops_t drv_khostbus = {
    "khostbus", khostbus_probe, khostbus_open, khostbus_close, nullptr, nullptr, nullptr, nullptr,
};
