/*
 * Keeps the created devices in one process-wide list behind a mutex. Both create calls share one
 * path and differ only in the name they log under. Creation and removal do their checks and list
 * changes inside callrecord::serve, after the argument text is built, so an injected failure
 * leaves the list as it was. The test helpers take the same lock but bypass callrecord.
 */
#include "devspawn/mdev.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "callrecord/callrecord.hpp"

namespace {

struct device_s {
    std::string name;
    mdev_create_req req;
};

struct devices_s {
    std::mutex lock;
    std::vector<device_s> list;    // in creation order
};

devices_s &
devices (void)
{
    static devices_s d;
    return d;
}

// Under the lock.
std::vector<device_s>::iterator
find_device (const std::string &name)
{
    // The iterator stays good only while the caller holds the lock, since another thread's
    // insertion or erasure can invalidate it.
    auto &list = devices().list;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->name == name) {
            return it;
        }
    }
    return list.end();
}

bool
valid_name (const char *name, size_t len)
{
    return name && name[0] != '\0' && memchr(name, '\0', len) != nullptr;
}

std::string
hex (uint64_t value)
{
    // Room for 0x, 16 hex digits and the terminator; zero prints as plain 0, without the prefix.
    char text[19];
    snprintf(text, sizeof(text), "%#lx", static_cast<unsigned long>(value));
    return text;
}

std::string
request_args (const mdev_create_req *req)
{
    if (req == nullptr) {
        return "(null)";
    }
    // The name has not been validated yet, so strnlen stops the copy at 36 bytes when there is no
    // terminator.
    return "name=" + std::string(req->name, strnlen(req->name, MDEV_NAME_LEN)) +
           " regs_pa=" + hex(req->regs_pa) + " drvcfg_pa=" + hex(req->drvcfg_pa) +
           " msixcfg_pa=" + hex(req->msixcfg_pa) + " doorbell_pa=" + hex(req->doorbell_pa) +
           " user_driver=" + std::to_string(req->user_driver) + " kind=" + std::to_string(req->kind);
}

int
create (const char *call, mdev_create_req *req)
{
    return callrecord::serve(call, request_args(req), [req] {
        if (req == nullptr || !valid_name(req->name, MDEV_NAME_LEN)) {
            return -EINVAL;
        }
        // Held across both lookup and insertion, so two callers cannot both find the same name
        // free.
        std::lock_guard<std::mutex> guard(devices().lock);
        if (find_device(req->name) != devices().list.end()) {
            return -EEXIST;
        }
        devices().list.push_back({req->name, *req});
        return 0;
    });
}

}    // namespace

int
create_mnic (mdev_create_req *req)
{
    return create("create_mnic", req);
}

int
create_mcrypt (mdev_create_req *req)
{
    return create("create_mcrypt", req);
}

int
remove_mdev (const char *name)
{
    return callrecord::serve("remove_mdev", std::string("name=") + (name ? name : "(null)"), [name] {
        if (name == nullptr) {
            return -EINVAL;
        }
        std::lock_guard<std::mutex> guard(devices().lock);
        auto it = find_device(name);
        if (it == devices().list.end()) {
            return -ENOENT;
        }
        devices().list.erase(it);
        return 0;
    });
}

namespace devspawn {

bool
find (const std::string &name, mdev_create_req *req)
{
    std::lock_guard<std::mutex> guard(devices().lock);
    auto it = find_device(name);
    if (it == devices().list.end()) {
        return false;
    }
    *req = it->req;
    return true;
}

std::vector<std::string>
names (void)
{
    std::lock_guard<std::mutex> guard(devices().lock);
    std::vector<std::string> out;
    for (const device_s &d : devices().list) {
        out.push_back(d.name);
    }
    return out;
}

void
clear (void)
{
    std::lock_guard<std::mutex> guard(devices().lock);
    devices().list.clear();
}

}    // namespace devspawn
