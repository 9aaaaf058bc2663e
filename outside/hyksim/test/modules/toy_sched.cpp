// The toy module's scheduling part: a lock domain with two ranked spin
// locks, a hash table and an RB tree, a timer, a helper request and two
// worlds waiting on one event; undone in reverse order.
#include "hyk/hash.h"
#include "hyk/helper.h"
#include "hyk/module.h"
#include "hyk/rbtree.h"
#include "hyk/timer.h"
#include "hyk/world.h"
#include "toy_sched.hpp"

namespace {

// The tree links to node, and compare casts that pointer back to the whole record, so node must
// stay the first member.
struct toy_node_s {
    hyk_RBNode node;
    int key;
};

struct toy_sched_s {
    int steps;    // how many of the steps below are done
    hyk_LockDomainID domain;
    // Both belong to domain, with rank 1 for outer and rank 2 for inner, so outer is taken first
    // when both are needed.
    hyk_Spinlock outer, inner;
    hyk_HashTable table;
    // Read by undo, and set by toy_sched_stop just before it. toy_sched_start clears it, so a
    // failed start always releases the table.
    bool leave_table;
    hyk_RBTree tree;
    toy_node_s nodes[2];
    hyk_TimerQueue timers;
    hyk_HelperQueue helpers;
    hyk_WorldID worlds[2];
    bool stop;    // guarded by inner
} sched;

// Uses the address of the stop flag as the event, so the waiters and stop_worlds agree on a value
// without a separate constant.
hyk_WorldEventID
stop_event (void)
{
    return reinterpret_cast<hyk_WorldEventID>(&sched.stop);
}

// Subtraction orders the keys, which is enough for the keys 0 and 1 used here. Keys far apart in
// sign could overflow an int.
int
compare (const hyk_RBNode *a, const hyk_RBNode *b)
{
    return reinterpret_cast<const toy_node_s *>(a)->key -
           reinterpret_cast<const toy_node_s *>(b)->key;
}

void
nothing (void *)
{
}

// Body of both worlds. It tests stop with inner held and hands that lock to the wait. The wait
// returns without the lock, so the loop takes it again before it reads stop, and a wakeup for
// another reason just waits once more.
HYK_ReturnStatus
waiter (void *)
{
    hyk_SpinlockLock(sched.inner);
    while (!sched.stop) {
        hyk_WorldWait(stop_event(), sched.inner, HYK_TIMEOUT_NONE, "toy stop");
        hyk_SpinlockLock(sched.inner);
    }
    hyk_SpinlockUnlock(sched.inner);
    return HYK_OK;
}

// Creates the domain and then its two locks, undoing its own part on failure. The final lock and
// unlock pair exercises the rank order once.
HYK_ReturnStatus
make_locks (void)
{
    HYK_ReturnStatus status = hyk_LockDomainCreate("toyDomain", hyk_ModuleCurrentID, 0,
                                                   &sched.domain);
    if (status != HYK_OK) {
        return status;
    }
    hyk_LockProps props = {"toyOuter", hyk_ModuleCurrentID, 0, sched.domain, 1};
    if ((status = hyk_SpinlockCreate(&props, &sched.outer)) != HYK_OK) {
        hyk_LockDomainDestroy(sched.domain);
        return status;
    }
    props.name = "toyInner";
    props.rank = 2;
    if ((status = hyk_SpinlockCreate(&props, &sched.inner)) != HYK_OK) {
        hyk_SpinlockDestroy(sched.outer);
        hyk_LockDomainDestroy(sched.domain);
        return status;
    }
    hyk_SpinlockLock(sched.outer);    // ranks rise: outer, then inner
    hyk_SpinlockLock(sched.inner);
    hyk_SpinlockUnlock(sched.inner);
    hyk_SpinlockUnlock(sched.outer);
    return HYK_OK;
}

// Fills a hash table with one entry and a tree with two nodes. The tree is built after the last
// call that can fail, so the error paths have just the table to release.
HYK_ReturnStatus
make_containers (void)
{
    hyk_HashProps props = {"toyTable", hyk_ModuleCurrentID, 0, HYK_HASH_KEY_INT, 0};
    HYK_ReturnStatus status = hyk_HashAlloc(&props, &sched.table);
    if (status != HYK_OK) {
        return status;
    }
    const uint64_t key = 1;
    if ((status = hyk_HashKeyInsert(sched.table, &key, &sched)) != HYK_OK) {
        hyk_HashRelease(sched.table);
        return status;
    }
    hyk_RBTreeCreate(&sched.tree, compare);
    for (int i = 0; i < 2; i++) {
        sched.nodes[i].key = i;
        hyk_RBTreeInsert(&sched.tree, &sched.nodes[i].node);
    }
    return HYK_OK;
}

// Adds a one-shot timer with no delay, tied to the lock domain at rank 1. No handle is kept, so
// destroying the queue is what disposes of the timer.
HYK_ReturnStatus
make_timer (void)
{
    HYK_ReturnStatus status = hyk_TimerQueueCreate("toyTimers", hyk_ModuleCurrentID, 0, 1,
                                                   &sched.timers);
    if (status != HYK_OK) {
        return status;
    }
    if ((status = hyk_TimerAdd(sched.timers, nothing, nullptr, 0, HYK_TIMER_ONE_SHOT,
                               sched.domain, 1, nullptr)) != HYK_OK) {
        hyk_TimerQueueDestroy(sched.timers);
    }
    return status;
}

// One helper world serves the queue, and one request that does nothing is submitted to it. If the
// request is refused the queue is destroyed here.
HYK_ReturnStatus
make_helper (void)
{
    hyk_HelperQueueProps props = {};
    props.name = "toyHelper";
    props.moduleID = hyk_ModuleCurrentID;
    props.maxRequests = 4;
    props.minWorlds = 1;
    props.maxWorlds = 1;
    HYK_ReturnStatus status = hyk_HelperQueueCreate(&props, &sched.helpers);
    if (status != HYK_OK) {
        return status;
    }
    if ((status = hyk_HelperSubmitRequest(sched.helpers, nothing, nullptr, nullptr)) != HYK_OK) {
        hyk_HelperQueueDestroy(sched.helpers);
    }
    return status;
}

// Sets stop under inner before the wakeup, so a waiter either sees the flag or is already waiting
// when the event comes. count is the number of worlds really created.
void
stop_worlds (int count)
{
    hyk_SpinlockLock(sched.inner);
    sched.stop = true;
    hyk_SpinlockUnlock(sched.inner);
    hyk_WorldWakeup(stop_event());
    for (int i = 0; i < count; i++) {
        // Waiting for the end matters because a waiter still has to take and release inner after
        // it wakes, and undo destroys that lock later.
        hyk_WorldWaitForDeath(sched.worlds[i]);
    }
}

HYK_ReturnStatus
make_worlds (void)
{
    // Must precede the first world: a flag left true by an earlier stop would let the waiters
    // return at once.
    sched.stop = false;
    const hyk_WorldProps props = {"toyWaiter", hyk_ModuleCurrentID, 0, waiter, nullptr};
    for (int i = 0; i < 2; i++) {
        const HYK_ReturnStatus status = hyk_WorldCreate(&props, &sched.worlds[i]);
        if (status != HYK_OK) {
            // When the second world fails, i is 1, so only worlds[0] is stopped and waited for.
            stop_worlds(i);
            return status;
        }
    }
    return HYK_OK;
}

// steps is the number of completed steps, and the cases fall through from the newest to the
// oldest. undo(3), for instance, destroys the timers, the containers and the locks, and undo(0)
// does nothing.
void
undo (int steps)
{
    switch (steps) {
    case 5:
        stop_worlds(2);
        [[fallthrough]];
    case 4:
        hyk_HelperQueueDestroy(sched.helpers);
        [[fallthrough]];
    case 3:
        hyk_TimerQueueDestroy(sched.timers);
        [[fallthrough]];
    case 2:
        hyk_RBTreeDestroy(&sched.tree);
        if (!sched.leave_table) {
            // The entries are removed before the table is released.
            hyk_HashDeleteAll(sched.table);
            hyk_HashRelease(sched.table);
        }
        [[fallthrough]];
    case 1:
        hyk_SpinlockDestroy(sched.inner);
        hyk_SpinlockDestroy(sched.outer);
        hyk_LockDomainDestroy(sched.domain);
        break;
    default:
        break;
    }
}

}    // namespace

HYK_ReturnStatus
toy_sched_start (void)
{
    // The position in this array is tied to the case numbers in undo, so a step added or moved
    // here needs the same change there.
    HYK_ReturnStatus (*const steps[])(void) = {make_locks, make_containers, make_timer,
                                               make_helper, make_worlds};
    sched.leave_table = false;
    for (int i = 0; i < 5; i++) {
        const HYK_ReturnStatus status = steps[i]();
        if (status != HYK_OK) {
            // The failed step has already cleaned up after itself, and i counts those before it.
            // If make_timer fails, i is 2 and undo releases containers and locks.
            undo(i);
            return status;
        }
    }
    return HYK_OK;
}

// Expects that toy_sched_start succeeded, because it undoes all five steps without checking.
void
toy_sched_stop (bool leave_table)
{
    sched.leave_table = leave_table;
    undo(5);
}
