// The process-wide state of the firmware update, shared by the download
// and the control side.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace sdk::lib {
class thread;
}

struct fw_update_state_s {
    std::string owner;                      // empty: nobody owns the update
    std::atomic<int> seq{0};                // stamps worker jobs; every reset moves it
    std::atomic<int> install_status{0};
    std::atomic<int> activate_status{0};
    sdk::lib::thread *install_worker = nullptr;
    sdk::lib::thread *activate_worker = nullptr;
    uint32_t buffered = 0;       // bytes in the staging buffer not yet in the file
    uint32_t file_offset = 0;    // bytes of the image already in the file
    int fd = -1;                 // the image file
};

fw_update_state_s &fw_state(void);
