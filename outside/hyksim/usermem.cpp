// User memory: addresses come from a reserved range that is mapped with no
// access at all, each buffer one or more whole pages of it, and every copy
// goes to the bytes behind the address.
#include <sys/mman.h>

#include <cstring>
#include <map>
#include <mutex>

#include "abort.hpp"
#include "fault.hpp"
#include "hyksim/user_buffer.hpp"

namespace {

constexpr size_t kReserved = size_t{16} << 30;
constexpr size_t kPage = 4096;

struct mapping_s {
    size_t size;
    unsigned char *bytes;
};

struct user_space_s {
    std::mutex lock;
    uintptr_t base = 0;
    uintptr_t next = 0;    // addresses are not reused: a stale one stays invalid
    std::map<uintptr_t, mapping_s> mappings;
};

user_space_s &
space (void)
{
    static user_space_s s;
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.base == 0) {
        void *range = mmap(nullptr, kReserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                           -1, 0);
        if (range == MAP_FAILED) {
            hyksim::fatal("cannot reserve the user address range");
        }
        s.base = s.next = reinterpret_cast<uintptr_t>(range);
    }
    return s;
}

// The bytes behind [address, address + length) when one mapping holds it
// all; the lock is held.
unsigned char *
resolve (user_space_s &s, uintptr_t address, size_t length)
{
    auto it = s.mappings.upper_bound(address);
    if (it == s.mappings.begin()) {
        return nullptr;
    }
    --it;
    const size_t offset = address - it->first;
    if (offset > it->second.size || it->second.size - offset < length) {
        return nullptr;
    }
    return it->second.bytes + offset;
}

}    // namespace

namespace hyksim {

hyk_UserVA
user_map (void *bytes, size_t size)
{
    user_space_s &s = space();
    std::lock_guard<std::mutex> guard(s.lock);
    const size_t span = (size + kPage - 1) / kPage * kPage + kPage;    // a guard page behind
    if (s.next + span > s.base + kReserved) {
        return 0;
    }
    const uintptr_t address = s.next;
    s.next += span;
    s.mappings[address] = {size, static_cast<unsigned char *>(bytes)};
    return address;
}

HYK_ReturnStatus
user_unmap (hyk_UserVA address)
{
    user_space_s &s = space();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.mappings.erase(address) == 1 ? HYK_OK : HYK_NOT_FOUND;
}

user_buffer::user_buffer(size_t size)
    : address_(0), bytes_(new unsigned char[size]()), size_(size)
{
    address_ = user_map(bytes_, size);
    if (address_ == 0) {
        fatal("the user address range is full");
    }
}

user_buffer::~user_buffer()
{
    user_unmap(address_);
    delete[] bytes_;
}

}    // namespace hyksim

extern "C" {

HYK_ReturnStatus
hyk_CopyFromUser (void *dest, hyk_UserVA src, size_t length)
{
    return hyksim::fallible("hyk_CopyFromUser", [&] {
        user_space_s &s = space();
        std::lock_guard<std::mutex> guard(s.lock);
        const unsigned char *from = resolve(s, src, length);
        if (from == nullptr) {
            return HYK_INVALID_ADDRESS;
        }
        std::memcpy(dest, from, length);
        return HYK_OK;
    });
}

HYK_ReturnStatus
hyk_CopyToUser (hyk_UserVA dest, const void *src, size_t length)
{
    return hyksim::fallible("hyk_CopyToUser", [&] {
        user_space_s &s = space();
        std::lock_guard<std::mutex> guard(s.lock);
        unsigned char *to = resolve(s, dest, length);
        if (to == nullptr) {
            return HYK_INVALID_ADDRESS;
        }
        std::memcpy(to, src, length);
        return HYK_OK;
    });
}

}    // extern "C"
