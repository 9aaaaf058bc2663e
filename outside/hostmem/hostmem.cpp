#include "hostmem/hostmem.hpp"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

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
// Pages are only ever added (until a clear): a slot's key is published
// last, with release, so that an access finds a page that exists without
// the lock, and only making a page takes it.
constexpr uint32_t SLOTS = 2 * MAX_PAGES;
struct store_s {
    uint32_t pages_used;
    uint32_t reserved;
    uint64_t keys[SLOTS];
    uint32_t page_of_slot[SLOTS];
    // On page boundaries, as the host's pages are: a copy between a page
    // of card memory and one 8 bytes off it ran at a tenth of the speed.
    alignas(PAGE_SIZE) uint8_t pages[MAX_PAGES][PAGE_SIZE];
};

// The card, the store's lock and its section, found once per process: the
// card's directory keeps both where they are for the image's life (a
// reset clears what they hold, not where they lie).
struct shared_store_s {
    cardsim::card *card = nullptr;
    int lock = -1;
    store_s *store = nullptr;
};

shared_store_s
find_store (void)
{
    cardsim::card *c = cardsim::card::instance();
    if (c == nullptr) {
        return {};
    }
    const int lock = c->lock_find(LOCK_NAME);
    auto *store = static_cast<store_s *>(c->section(SECTION, sizeof(store_s)));
    if (lock < 0 || store == nullptr) {
        return {};
    }
    return {.card = c, .lock = lock, .store = store};
}

const shared_store_s &
shared_store (void)
{
    static const shared_store_s found = find_store();
    return found;
}

// Holds the store's lock for a scope; held() is false when it could not
// be taken.
class store_lock {
public:
    explicit store_lock(const shared_store_s &s) : s_(s), held_(s.card->lock(s.lock)) {}
    ~store_lock()
    {
        if (held_) {
            s_.card->unlock(s_.lock);
        }
    }
    store_lock(const store_lock &) = delete;
    store_lock &operator=(const store_lock &) = delete;

    bool held(void) const { return held_; }

private:
    const shared_store_s &s_;
    bool held_;
};

std::atomic_ref<uint64_t>
slot_key (store_s &s, uint32_t slot)
{
    return std::atomic_ref<uint64_t>(s.keys[slot]);
}

// The slot that holds the key, else the free slot where it would go, else
// SLOTS (every slot holds another key).
uint32_t
probe (store_s &s, uint64_t key)
{
    uint32_t slot = static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 40) % SLOTS;
    for (uint32_t probes = 0; probes < SLOTS; probes++, slot = (slot + 1) % SLOTS) {
        const uint64_t seen = slot_key(s, slot).load(std::memory_order_acquire);
        if (seen == key || seen == 0) {
            return slot;
        }
    }
    return SLOTS;
}

// The page of a key, or null when it has none; takes no lock.
uint8_t *
find_page (store_s &s, uint64_t key)
{
    const uint32_t slot = probe(s, key);
    // Read again with acquire: the free slot probed may have taken the key
    // since, and its page number with it.
    return slot < SLOTS && slot_key(s, slot).load(std::memory_order_acquire) == key
               ? s.pages[s.page_of_slot[slot]]
               : nullptr;
}

// The page of a key, made when it has none; null when the store is full.
// The caller holds the store's lock.
uint8_t *
make_page (store_s &s, uint64_t key)
{
    const uint32_t slot = probe(s, key);
    if (slot == SLOTS) {
        return nullptr;
    }
    if (slot_key(s, slot).load(std::memory_order_relaxed) != key) {
        if (s.pages_used == MAX_PAGES) {
            return nullptr;
        }
        s.page_of_slot[slot] = s.pages_used++;
        slot_key(s, slot).store(key, std::memory_order_release);
    }
    return s.pages[s.page_of_slot[slot]];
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
        // Knowing a piece is at most a page, the compiler would copy it
        // inline with rep movsq, at a third of the C library's speed on a
        // page: the piece's bound stays hidden from it.
        asm("" : "+r"(piece));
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
    // The arguments' text only when the call is watched: host memory is the
    // copy path of every queue.
    const auto args = [&] {
        char text[64];
        snprintf(text, sizeof(text), ARGS_FORMAT, addr, len);
        return std::string(text);
    };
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
// address, finds the store and runs per_page(store, key, offset, done, n)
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
        const shared_store_s &store = shared_store();
        if (store.store == nullptr) {
            return sdk::SDK_RET_NO_RESOURCE;
        }
        return each_page(a, len, [&](uint64_t key, uint64_t offset, uint64_t done, uint64_t n) {
            return per_page(store, key, offset, done, n);
        });
    });
}

sdk::sdk_ret_t
write (uint64_t addr, const void *data, uint64_t len)
{
    auto *src = static_cast<const uint8_t *>(data);
    return copy(WRITE_CALL, addr, data, len,
                [&](const shared_store_s &store, uint64_t key, uint64_t offset, uint64_t done,
                    uint64_t n) {
                    uint8_t *page = find_page(*store.store, key);
                    if (page == nullptr) {
                        store_lock lock(store);
                        page = lock.held() ? make_page(*store.store, key) : nullptr;
                    }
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
                [&](const shared_store_s &store, uint64_t key, uint64_t offset, uint64_t done,
                    uint64_t n) {
                    const uint8_t *page = find_page(*store.store, key);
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
    const shared_store_s &store = shared_store();
    if (store.store == nullptr) {
        return sdk::SDK_RET_NO_RESOURCE;
    }
    store_lock lock(store);
    if (!lock.held()) {
        return sdk::SDK_RET_NO_RESOURCE;
    }
    // The keys first, one by one, as accesses read them without the lock;
    // then only the pages in use: the rest was never touched.
    store_s &s = *store.store;
    for (uint32_t slot = 0; slot < SLOTS; slot++) {
        slot_key(s, slot).store(0, std::memory_order_relaxed);
    }
    memset(s.pages, 0, static_cast<size_t>(s.pages_used) * PAGE_SIZE);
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
