// The check tables, shared by the hosted program and its freestanding
// AArch64 twin: each platform's entry supplies the output.
#pragma once

#include <stddef.h>

// Writes n bytes to standard output.
void check_write(const char *text, size_t n);

// Prints every status text in code order, runs the tables and reports each
// failure; returns the number of failures.
int hykbase_check_run();
