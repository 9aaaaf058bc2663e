// RCU domains: readers count themselves into the current of two epochs; the
// barrier flips the epoch and waits until the old one has no reader left.
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "fallible.hpp"
#include "hyk/lock.h"
#include "sched_core.hpp"
#include "sched_leaks.hpp"

struct hyk_RCURec {
  std::string name;
  std::atomic<uint32_t> epoch{0};
  std::atomic<uint32_t> readers[2] = {0, 0};
  std::mutex barrier;  // one barrier at a time, so each waits out a whole epoch
};

namespace {
std::mutex domains_mutex;
std::set<hyk_RCURec *> domains;
}  // namespace

void hyksim::rcu_leaks(LeakLines *report) {
  std::lock_guard lk(domains_mutex);
  for (const hyk_RCURec *domain : domains)
    report->push_back("RCU domain \"" + domain->name + "\" not destroyed");
}

void hyksim::rcu_reclaim() {
  std::lock_guard lk(domains_mutex);
  for (hyk_RCURec *domain : domains) delete domain;
  domains.clear();
}

extern "C" {

HYK_ReturnStatus hyk_RCUDomainCreate(const char *name, hyk_ModuleID, hyk_HeapID,
                                     hyk_RCUDomain *domain) {
  return hyksim::fallible("hyk_RCUDomainCreate", [&] {
    if (!name || !domain) return HYK_BAD_PARAM;
    std::lock_guard lk(domains_mutex);
    *domain = new hyk_RCURec;
    (*domain)->name = name;
    domains.insert(*domain);
    return HYK_OK;
  });
}

HYK_ReturnStatus hyk_RCUDomainDestroy(hyk_RCUDomain domain) {
  std::lock_guard lk(domains_mutex);
  if (!domains.erase(domain)) return HYK_INVALID_HANDLE;
  delete domain;
  return HYK_OK;
}

uint32_t hyk_RCUReadEnter(hyk_RCUDomain domain) {
  for (;;) {
    const uint32_t token = domain->epoch.load(std::memory_order_seq_cst) & 1;
    domain->readers[token].fetch_add(1, std::memory_order_seq_cst);
    // A barrier that flipped the epoch in between may already have seen
    // this side empty: count into the new side instead.
    if ((domain->epoch.load(std::memory_order_seq_cst) & 1) == token) return token;
    domain->readers[token].fetch_sub(1, std::memory_order_release);
  }
}

void hyk_RCUReadExit(hyk_RCUDomain domain, uint32_t token) {
  domain->readers[token & 1].fetch_sub(1, std::memory_order_release);
}

void hyk_RCUBarrier(hyk_RCUDomain domain) {
  hyksim::sched::check_may_sleep("hyk_RCUBarrier");
  std::lock_guard lk(domain->barrier);
  const uint32_t old = domain->epoch.fetch_add(1, std::memory_order_seq_cst) & 1;
  while (domain->readers[old].load(std::memory_order_acquire) != 0) std::this_thread::yield();
}
}
