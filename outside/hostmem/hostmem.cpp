#include "hostmem/hostmem.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "callrecord/callrecord.hpp"
#include "cardsim/card.hpp"

namespace hostmem {

namespace {

constexpr char WRITE_CALL[] = "hostmem_write";
constexpr char READ_CALL[] = "hostmem_read";
constexpr char LOCK_NAME[] = "host-memory";
// The log's argument text, which accesses() reads back.
constexpr char ARGS_FORMAT[] = "addr=0x%" SCNx64 " len=%" SCNu64;

// A page's key: its address space (0 untagged, 1 + LIF id tagged) above its
// page number. Key 0 marks a free slot, so space 0's page numbers are
// shifted by one.
uint64_t
page_key (const host_addr_s &a, uint64_t page)
{
    uint64_t space = a.tagged ? 1 + a.lif : 0;
    return (space << LIF_SHIFT) | (page + 1);
}

// An open-addressing table of the pages written so far and their bytes.
constexpr uint32_t SLOTS = 2 * MAX_PAGES;
struct store_s {
    uint32_t pages_used;
    uint32_t reserved;
    uint64_t keys[SLOTS];
    uint32_t page_of_slot[SLOTS];
    uint8_t pages[MAX_PAGES][PAGE_SIZE];
};

class locked_store {
public:
    locked_store()
    {
        cardsim::card *c = cardsim::card::instance();
        if (c == nullptr) {
            return;
        }
        lock_ = c->lock_find(LOCK_NAME);
        if (lock_ < 0 || !c->lock(lock_)) {
            return;
        }
        card_ = c;
        store_ = static_cast<store_s *>(c->section(SECTION, sizeof(store_s)));
    }
    ~locked_store()
    {
        if (card_) {
            card_->unlock(lock_);
        }
    }
    locked_store(const locked_store &) = delete;
    locked_store &operator=(const locked_store &) = delete;

    store_s *get(void) const { return store_; }

private:
    cardsim::card *card_ = nullptr;
    int lock_ = -1;
    store_s *store_ = nullptr;
};

// The page of a key, made when `make` is set; null when absent or full.
uint8_t *
find_page (store_s &s, uint64_t key, bool make)
{
    uint32_t slot = static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 40) % SLOTS;
    for (uint32_t probes = 0; probes < SLOTS; probes++, slot = (slot + 1) % SLOTS) {
        if (s.keys[slot] == key) {
            return s.pages[s.page_of_slot[slot]];
        }
        if (s.keys[slot] == 0) {
            if (!make || s.pages_used == MAX_PAGES) {
                return nullptr;
            }
            s.keys[slot] = key;
            s.page_of_slot[slot] = s.pages_used++;
            return s.pages[s.page_of_slot[slot]];
        }
    }
    return nullptr;
}

sdk::sdk_ret_t
check (uint64_t addr, const void *data, uint64_t len, host_addr_s *a)
{
    if ((data == nullptr && len) || !decode(addr, a)) {
        return sdk::SDK_RET_INVALID_ARG;
    }
    if (len > BUS_ADDR_LIMIT - a->bus_addr) {
        return sdk::SDK_RET_OOB;
    }
    return sdk::SDK_RET_OK;
}

// Walks [bus_addr, bus_addr + len) page by page.
template <typename Fn>
sdk::sdk_ret_t
each_page (const host_addr_s &a, uint64_t len, Fn &&fn)
{
    for (uint64_t done = 0; done < len;) {
        uint64_t at = a.bus_addr + done;
        uint64_t offset = at % PAGE_SIZE;
        uint64_t piece = std::min(len - done, PAGE_SIZE - offset);
        sdk::sdk_ret_t ret = fn(page_key(a, at / PAGE_SIZE), offset, done, piece);
        if (ret != sdk::SDK_RET_OK) {
            return ret;
        }
        done += piece;
    }
    return sdk::SDK_RET_OK;
}

template <typename Op>
sdk::sdk_ret_t
serve (const char *call, uint64_t addr, uint64_t len, Op &&op)
{
    // The arguments' text only while calls are logged: host memory is the
    // copy path of every queue.
    char args[64] = "";
    if (callrecord::logging()) {
        snprintf(args, sizeof(args), ARGS_FORMAT, addr, len);
    }
    return callrecord::serve(call, args, op);
}

}    // namespace

bool
decode (uint64_t addr, host_addr_s *out)
{
    bool tagged = addr & HOST_ADDR_TAG;
    auto lif = static_cast<uint16_t>((addr >> LIF_SHIFT) & LIF_MASK);
    if (!tagged && lif) {
        return false;
    }
    *out = {.tagged = tagged, .lif = lif, .bus_addr = addr & (BUS_ADDR_LIMIT - 1)};
    return true;
}

// Serves a copy between a caller's buffer and host memory: checks the
// address, takes the store and runs per_page(store, key, offset, done, n)
// for each page the range touches.
template <typename PerPage>
sdk::sdk_ret_t
copy (const char *call, uint64_t addr, const void *data, uint64_t len, PerPage &&per_page)
{
    return serve(call, addr, len, [&] {
        host_addr_s a;
        if (sdk::sdk_ret_t ret = check(addr, data, len, &a); ret != sdk::SDK_RET_OK) {
            return ret;
        }
        locked_store store;
        if (store.get() == nullptr) {
            return sdk::SDK_RET_NO_RESOURCE;
        }
        return each_page(a, len, [&](uint64_t key, uint64_t offset, uint64_t done, uint64_t n) {
            return per_page(*store.get(), key, offset, done, n);
        });
    });
}

sdk::sdk_ret_t
write (uint64_t addr, const void *data, uint64_t len)
{
    auto *src = static_cast<const uint8_t *>(data);
    return copy(WRITE_CALL, addr, data, len,
                [&](auto &store, uint64_t key, uint64_t offset, uint64_t done, uint64_t n) {
                    uint8_t *page = find_page(store, key, true);
                    if (page == nullptr) {
                        return sdk::SDK_RET_NO_RESOURCE;
                    }
                    memcpy(page + offset, src + done, n);
                    return sdk::SDK_RET_OK;
                });
}

sdk::sdk_ret_t
read (uint64_t addr, void *data, uint64_t len)
{
    auto *dst = static_cast<uint8_t *>(data);
    return copy(READ_CALL, addr, data, len,
                [&](auto &store, uint64_t key, uint64_t offset, uint64_t done, uint64_t n) {
                    const uint8_t *page = find_page(store, key, false);
                    if (page) {
                        memcpy(dst + done, page + offset, n);
                    } else {
                        memset(dst + done, 0, n);
                    }
                    return sdk::SDK_RET_OK;
                });
}

sdk::sdk_ret_t
clear (void)
{
    locked_store store;
    if (store.get() == nullptr) {
        return sdk::SDK_RET_NO_RESOURCE;
    }
    // Only the directory and the pages in use: the rest was never touched.
    store_s &s = *store.get();
    memset(s.pages, 0, static_cast<size_t>(s.pages_used) * PAGE_SIZE);
    memset(s.keys, 0, sizeof(s.keys));
    s.pages_used = 0;
    return sdk::SDK_RET_OK;
}

std::vector<access_s>
accesses (void)
{
    std::vector<access_s> out;
    for (const callrecord::call_s &c : callrecord::calls()) {
        bool is_write = c.name == WRITE_CALL;
        uint64_t addr = 0, len = 0;
        if ((is_write || c.name == READ_CALL) &&
            sscanf(c.args.c_str(), ARGS_FORMAT, &addr, &len) == 2) {
            access_s a{.write = is_write, .addr = {}, .len = len,
                       .ret = static_cast<sdk::sdk_ret_t>(c.result)};
            if (!decode(addr, &a.addr)) {
                a.addr = {.tagged = false, .lif = 0, .bus_addr = addr};
            }
            out.push_back(a);
        }
    }
    return out;
}

}    // namespace hostmem
