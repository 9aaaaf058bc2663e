// Copying into a file that the caller creates its own way.
#pragma once

// As copyfile, with dst opened for writing by create.
int copyfile_with(const char *src, const char *dst, int (*create)(const char *path));
