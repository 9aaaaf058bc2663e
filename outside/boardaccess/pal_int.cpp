#include "sdk/lib/pal/pal_int.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "callrecord/callrecord.hpp"

namespace sdk::lib {

namespace {

// MSI message addresses the stand-in hands out, one 4-byte doorbell each.
constexpr uint64_t k_msi_base = 0xfee00000;
constexpr const char *k_names[] = {"pciemac"};

struct interrupts_s {
    std::mutex lock;    // guards what follows
    uint64_t next_msi = 0;
    std::map<uint64_t, pal_int_t *> msis;        // by message address
    std::map<std::string, pal_int_t *> named;
};

interrupts_s &
interrupts (void)
{
    static interrupts_s i;
    return i;
}

bool
known_name (const char *name)
{
    for (const char *n : k_names) {
        if (name && strcmp(name, n) == 0) {
            return true;
        }
    }
    return false;
}

int
fire (int fd)
{
    const uint64_t one = 1;
    return write(fd, &one, sizeof(one)) == sizeof(one) ? 0 : -1;
}

}    // namespace

int
pal_int_open_msi (pal_int_t *pal_int, uint64_t *msgaddr, uint32_t *msgdata)
{
    return callrecord::serve("pal_int_open_msi", "", [&] {
        int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd < 0) {
            return -1;
        }
        interrupts_s &i = interrupts();
        std::lock_guard<std::mutex> guard(i.lock);
        const uint64_t n = i.next_msi++;
        *pal_int = {fd, k_msi_base + 4 * n, uint32_t(n + 1)};
        i.msis[pal_int->msgaddr] = pal_int;
        *msgaddr = pal_int->msgaddr;
        *msgdata = pal_int->msgdata;
        return 0;
    });
}

int
pal_int_open (pal_int_t *pal_int, const char *name)
{
    return callrecord::serve("pal_int_open", std::string("name=") + (name ? name : "null"), [&] {
        if (!known_name(name)) {
            return -1;
        }
        interrupts_s &i = interrupts();
        std::lock_guard<std::mutex> guard(i.lock);
        if (i.named.count(name)) {
            return -1;    // one holder at a time
        }
        int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd < 0) {
            return -1;
        }
        *pal_int = {fd, 0, 0};
        i.named[name] = pal_int;
        return 0;
    });
}

void
pal_int_close (pal_int_t *pal_int)
{
    interrupts_s &i = interrupts();
    std::lock_guard<std::mutex> guard(i.lock);
    for (auto it = i.msis.begin(); it != i.msis.end();) {
        it = it->second == pal_int ? i.msis.erase(it) : std::next(it);
    }
    for (auto it = i.named.begin(); it != i.named.end();) {
        it = it->second == pal_int ? i.named.erase(it) : std::next(it);
    }
    if (pal_int->fd >= 0) {
        close(pal_int->fd);
    }
    pal_int->fd = -1;
}

int
pal_int_ack (pal_int_t *pal_int)
{
    uint64_t count = 0;
    return read(pal_int->fd, &count, sizeof(count)) == sizeof(count) ? 0 : -1;
}

int
pal_int_fire_msi (uint64_t msgaddr, uint32_t msgdata)
{
    interrupts_s &i = interrupts();
    std::lock_guard<std::mutex> guard(i.lock);
    auto it = i.msis.find(msgaddr);
    if (it == i.msis.end() || it->second->msgdata != msgdata) {
        return -1;
    }
    return fire(it->second->fd);
}

int
pal_int_raise (const char *name)
{
    interrupts_s &i = interrupts();
    std::lock_guard<std::mutex> guard(i.lock);
    auto it = name ? i.named.find(name) : i.named.end();
    return it == i.named.end() ? -1 : fire(it->second->fd);
}

}    // namespace sdk::lib
