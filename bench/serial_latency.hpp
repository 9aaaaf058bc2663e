// The machine's serial memory latency: a chain of cache lines in random
// order over a working set, each load's address the previous load's value,
// so that no two loads overlap.
#pragma once

#include <cstdint>

namespace flow_bench {

class pointer_chase {
public:
    // Over bytes of memory on 2 MiB pages, made and linked here.
    explicit pointer_chase(uint64_t bytes);
    ~pointer_chase();
    pointer_chase(const pointer_chase &) = delete;
    pointer_chase &operator=(const pointer_chase &) = delete;

    // Follows the chain for loads steps; where it ended, so that the loads
    // cannot be left out.
    const void *follow(uint64_t loads);

private:
    uint8_t *lines_ = nullptr;
    uint64_t bytes_ = 0;
    const void *at_ = nullptr;
};

}    // namespace flow_bench
