// The entries of the two card-service threads, rareva (the device
// emulations' manager) and pciemgr (the PCIe manager). They belong to the
// libraries of those services, which a process may not have: the
// references are weak, and a spawn without its entries creates nothing.
#pragma once

#include "sdk/sdk_ret.hpp"

namespace rareva::rarevaapi {

__attribute__((weak)) void rareva_thread_init(void *ctxt);
__attribute__((weak)) void rareva_thread_exit(void *ctxt);
__attribute__((weak)) void rareva_event_handler(void *msg, void *ctxt);
__attribute__((weak)) sdk::sdk_ret_t rareva_thread_suspend_cb(void *ctxt);
__attribute__((weak)) sdk::sdk_ret_t rareva_thread_resume_cb(void *ctxt);

}    // namespace rareva::rarevaapi

namespace qdxpciemgr::pciemgrapi {

__attribute__((weak)) void *pciemgr_thread_start(void *ctxt);
// Returns once the PCIe manager has started.
__attribute__((weak)) void pciemgr_wait_for_startup(void);

}    // namespace qdxpciemgr::pciemgrapi
