// Helpers over a libev loop (the PCIe manager's is ev_default_loop(0)):
// watchers of descriptors, timers and the check and prepare hooks, each
// calling back with the argument it was given. A watcher record belongs to
// the caller and must outlive its start.
#pragma once

#include <ev.h>

#include "sdk/lib/pal/pal_int.hpp"

typedef void (*evutil_cb_t)(void *arg);

struct evutil_io {
    ev_io w;
    evutil_cb_t cb;
    void *arg;
};
struct evutil_timer {
    ev_timer w;
    evutil_cb_t cb;
    void *arg;
};
struct evutil_check {
    ev_check w;
    evutil_cb_t cb;
    void *arg;
};
struct evutil_prepare {
    ev_prepare w;
    evutil_cb_t cb;
    void *arg;
};

// Runs the loop until nothing is left to watch or evutil_stop breaks it.
void evutil_run(struct ev_loop *loop);
void evutil_stop(struct ev_loop *loop);

// Calls cb whenever fd is readable.
void evutil_add_fd(struct ev_loop *loop, evutil_io *io, int fd, evutil_cb_t cb, void *arg);
void evutil_remove_fd(struct ev_loop *loop, evutil_io *io);

// Calls cb each time the platform interrupt fires, once it is taken.
struct evutil_pal_int {
    ev_io w;
    sdk::lib::pal_int_t *pal_int;
    evutil_cb_t cb;
    void *arg;
};
void evutil_add_pal_int(struct ev_loop *loop, evutil_pal_int *pi, sdk::lib::pal_int_t *pal_int,
                        evutil_cb_t cb, void *arg);
void evutil_remove_pal_int(struct ev_loop *loop, evutil_pal_int *pi);

// Calls cb after `after` seconds, then every `repeat` seconds (0: once).
void evutil_timer_start(struct ev_loop *loop, evutil_timer *t, evutil_cb_t cb, void *arg,
                        double after, double repeat);
void evutil_timer_stop(struct ev_loop *loop, evutil_timer *t);

// Calls cb after each time the loop waited, or before it waits.
void evutil_add_check(struct ev_loop *loop, evutil_check *c, evutil_cb_t cb, void *arg);
void evutil_remove_check(struct ev_loop *loop, evutil_check *c);
void evutil_add_prepare(struct ev_loop *loop, evutil_prepare *p, evutil_cb_t cb, void *arg);
void evutil_remove_prepare(struct ev_loop *loop, evutil_prepare *p);
