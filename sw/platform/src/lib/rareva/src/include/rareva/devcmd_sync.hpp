// The words of a device-command page that the card and a concurrent host
// both touch. Each access goes through std::atomic_ref so that the compiler
// never caches or tears it; the release and acquire orders pair the card's
// "status, fence, done" with the host's "done, then completion" and the
// host's "command, then doorbell" with the card's "doorbell, then command".
#pragma once

#include <atomic>
#include <cstdint>

#include "rareva/vorta_if.hpp"

inline uint32_t
devcmd_load (uint32_t &word)
{
    return std::atomic_ref<uint32_t>(word).load(std::memory_order_acquire);
}

inline void
devcmd_store (uint32_t &word, uint32_t value)
{
    std::atomic_ref<uint32_t>(word).store(value, std::memory_order_release);
}

inline uint8_t
devcmd_load (uint8_t &byte)
{
    return std::atomic_ref<uint8_t>(byte).load(std::memory_order_acquire);
}

inline void
devcmd_store (uint8_t &byte, uint8_t value)
{
    std::atomic_ref<uint8_t>(byte).store(value, std::memory_order_release);
}

// Card side: the completion and data written so far become visible before
// done does.
inline void
devcmd_complete (vorta_dev_cmd_regs &regs, uint8_t status)
{
    devcmd_store(regs.comp.status, status);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    devcmd_store(regs.done, 1);
}

// Host side: command and data written so far become visible before the
// doorbell does.
inline void
devcmd_post (vorta_dev_cmd_regs &regs)
{
    devcmd_store(regs.done, 0);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    devcmd_store(regs.doorbell, VORTA_DEV_DOORBELL_POSTED);
}
