// The stop of the boot stage. Where a caller broke a precondition (a text
// buffer too small, a digest buffer too short) the library formats the
// message and hands it to the fatal hook, which is not meant to return.
// Hosted, the default hook prints the message to standard error and aborts;
// the boot stage and the kernel stand-in install their panic. Freestanding,
// the default hook spins. Should an installed hook return, the function that
// stopped writes nothing further and returns its failure value.
#pragma once

#include "hykbase/hykbase.h"

HYKBASE_BEGIN_DECLS
typedef void (*hykbase_fatal_fn)(const char *message);

// Installs the hook; null restores the default.
void hykbase_set_fatal(hykbase_fatal_fn hook);

// Formats the message (at most 255 characters) and calls the hook.
void hykbase_fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
HYKBASE_END_DECLS
