// The PCIe manager server: its start inside a host process, its loop and
// the set-up of the thread that runs it.
#pragma once

struct pciemgrenv_t;

// Fills the record's defaults, runs the server on the calling thread and
// ends the process when the loop ends: status 1 when the start failed,
// else 0. started (may be null) is called once the server is ready.
[[noreturn]] void hostbusd_start(void (*started)(void));
// Opens the server's pieces, runs libev's default loop, closes them in
// reverse: negative when the start failed, else the ports' result.
int server_loop(pciemgrenv_t *env);
// Memory locking, affinity, FIFO priority, the loop monitor on the real
// chip and the SerDes bus lock.
void hostbusd_sys_init(pciemgrenv_t *env);
