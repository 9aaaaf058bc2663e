// Opening a file that holds a key: the owner's alone, never through a
// link at its path.
#pragma once

// A descriptor open for writing on path, created or truncated, mode 0600
// whatever mode it had; negative with errno set.
int key_file_create(const char *path);
