#include "hostsim/page_access.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "hostside/host.hpp"
#include "sdk/lib/pal/pal_doorbell.hpp"

namespace hostsim {

namespace {

// The card's page in this process: the words both sides touch through
// std::atomic_ref with acquire and release, as the card's side pairs them
// (rareva/devcmd_sync.hpp).
class mapped_access final : public page_access {
public:
    explicit mapped_access(const devcmd_page &page)
        : bytes_(reinterpret_cast<uint8_t *>(page.regs)), card_addr_(page.card_addr)
    {
    }

    uint8_t load8(size_t off) override
    {
        return std::atomic_ref<uint8_t>(bytes_[off]).load(std::memory_order_acquire);
    }
    uint32_t load32(size_t off) override
    {
        return std::atomic_ref<uint32_t>(word(off)).load(std::memory_order_acquire);
    }
    void store8(size_t off, uint8_t value) override
    {
        std::atomic_ref<uint8_t>(bytes_[off]).store(value, std::memory_order_release);
    }
    void store32(size_t off, uint32_t value) override
    {
        std::atomic_ref<uint32_t>(word(off)).store(value, std::memory_order_release);
    }
    void read(size_t off, void *dst, size_t len) override { memcpy(dst, bytes_ + off, len); }
    void write(size_t off, const void *src, size_t len) override { memcpy(bytes_ + off, src, len); }
    // Written past the chip, the word's interrupt is this side's to raise.
    void ring(size_t off, uint32_t value) override
    {
        store32(off, value);
        sdk::lib::pal_doorbell_written(card_addr_ + off);
    }
    void fence(void) override { std::atomic_thread_fence(std::memory_order_seq_cst); }
    bool failed(void) const override { return false; }

private:
    uint32_t &word(size_t off) { return *reinterpret_cast<uint32_t *>(bytes_ + off); }

    uint8_t *bytes_;
    uint64_t card_addr_;
};

// The page through BAR 0: blocks in 8-byte accesses where they are
// aligned, smaller ones at the edges.
class bar_access final : public page_access {
public:
    explicit bar_access(const bar_page &page) : page_(page) {}

    uint8_t load8(size_t off) override { return uint8_t(load(off, 1)); }
    uint32_t load32(size_t off) override { return uint32_t(load(off, 4)); }
    void store8(size_t off, uint8_t value) override { store(off, 1, value); }
    void store32(size_t off, uint32_t value) override { store(off, 4, value); }
    void read(size_t off, void *dst, size_t len) override
    {
        auto *out = static_cast<uint8_t *>(dst);
        for (size_t done = 0; done < len;) {
            const uint8_t size = piece(off + done, len - done);
            const uint64_t v = load(off + done, size);
            memcpy(out + done, &v, size);    // little endian, as the bus is
            done += size;
        }
    }
    void write(size_t off, const void *src, size_t len) override
    {
        const auto *in = static_cast<const uint8_t *>(src);
        for (size_t done = 0; done < len;) {
            const uint8_t size = piece(off + done, len - done);
            uint64_t v = 0;
            memcpy(&v, in + done, size);
            store(off + done, size, v);
            done += size;
        }
    }
    // The chip raises the interrupt of a doorbell written over the bus.
    void ring(size_t off, uint32_t value) override { store32(off, value); }
    // Each access has completed when its call returns.
    void fence(void) override { std::atomic_thread_fence(std::memory_order_seq_cst); }
    bool failed(void) const override { return failed_; }

private:
    // The largest naturally aligned access of at most 8 bytes at off.
    static uint8_t piece(size_t off, size_t left)
    {
        uint8_t size = 8;
        while (size > 1 && (off % size != 0 || size > left)) {
            size /= 2;
        }
        return size;
    }
    uint64_t load(size_t off, uint8_t size)
    {
        uint64_t v = ~0ull;
        if (page_.host->mem_read(page_.bar0 + off, size, &v) != hostside::OK) {
            failed_ = true;
        }
        return v;
    }
    void store(size_t off, uint8_t size, uint64_t value)
    {
        if (page_.host->mem_write(page_.bar0 + off, size, value) != hostside::OK) {
            failed_ = true;
        }
    }

    bar_page page_;
    bool failed_ = false;
};

}    // namespace

std::unique_ptr<page_access>
access_of (const devcmd_page &page)
{
    return std::make_unique<mapped_access>(page);
}

std::unique_ptr<page_access>
access_of (const bar_page &page)
{
    return std::make_unique<bar_access>(page);
}

}    // namespace hostsim
