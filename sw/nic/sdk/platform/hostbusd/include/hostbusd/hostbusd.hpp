// The PCIe manager server, started inside a host process.
#pragma once

// Runs the server's loop (libev's default loop) on the calling thread and
// calls started (may be null) once the loop runs. For now the server
// serves nothing: the loop only waits, and the call does not return while
// the process lives.
void hostbusd_start(void (*started)(void));
