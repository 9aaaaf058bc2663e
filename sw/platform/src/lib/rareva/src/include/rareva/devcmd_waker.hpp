// What wakes a device manager's loop to serve its devices' command pages:
// a timer that fires every millisecond on time (a timerfd: libev's own
// timers wait in whole milliseconds of epoll and fire late, about 950
// times a second), and the doorbell interrupt that a host's write of a
// page's doorbell fires, so that a command is served at once. Neither
// serves a page itself: the devices' prepare and check watchers look at
// their pages around every wait, and these only end the wait. So no
// command waits longer than a millisecond and its serving, however many
// devices the loop serves, and with the doorbell interrupt not even that.
//
// One waker per loop, shared by the devices on it and made while one of
// them serves; all calls on the loop's thread (or while the loop does not
// run).
#pragma once

#include <cstdint>

struct ev_loop;

namespace rareva {

// The device whose doorbell word lies at card address `bell` serves on
// the loop from now on, until it stops; again for a word already serving,
// nothing changes.
void devcmd_waker_serve(struct ev_loop *loop, uint64_t bell);
void devcmd_waker_stop(struct ev_loop *loop, uint64_t bell);

// Whether the loop's doorbells wake it (on unless turned off): off, only
// the timer does, for a comparison of the two.
void devcmd_waker_set_doorbell_wakeup(struct ev_loop *loop, bool on);

// Whether the loop has a waker (some device serves on it), and whether
// its doorbells are armed with its interrupt.
bool devcmd_waker_active(struct ev_loop *loop);
bool devcmd_waker_doorbells_armed(struct ev_loop *loop);

}    // namespace rareva
