// The server's state across a software upgrade: saved into the update
// area at the backup stage, restored by the next instance at its start,
// removed when the upgrade ends. Paths are below the card root.
#pragma once

#include <cstddef>
#include <string>

// Up to size bytes of the file: the count read, or -1.
int readfile(const char *path, void *buf, size_t size);
// Creates or truncates the file with size bytes: size, or -1 with the
// file removed.
int writefile(const char *path, const void *buf, size_t size);
// The bytes copied, or -1.
int copyfile(const char *src, const char *dst);
// Copies src to dst; a dst that already has exactly size bytes does when
// src cannot be copied. 0, or -1.
int file_state_restore(const char *src, const char *dst, size_t size);

int upgrade_state_save(void);
int upgrade_state_restore(void);
// 1 while the saved port state is there, else 0.
int upgrade_in_progress(void);
void upgrade_complete(void);
void upgrade_failed(void);
int upgrade_rollback_begin(void);
int upgrade_rollback_complete(void);
// 1 while the rollback marker is there, else 0.
int upgrade_rollback_in_progress(void);

// Registers the stage handlers as service "pciemgr", IPC client 2 on
// libev's default loop.
void upg_ev_init(void);

// The update area's files, below the card root.
std::string upgrade_path(const char *name);
// Rounded up to whole pages of the system.
size_t page_rounded(size_t size);
