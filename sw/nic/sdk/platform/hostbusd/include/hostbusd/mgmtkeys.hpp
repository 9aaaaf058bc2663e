// The management keys of the card's management Ethernet devices, and the
// key file other software on the card reads them from.
#pragma once

#include <cstddef>

// $TMP_DIR/mgmtkeys ("/tlvr/tmp" below the card root without TMP_DIR),
// fixed at the first call.
const char *mgmtkeys_path(void);

// A fresh key, "V0-" and 32 hexadecimal digits of 16 random bytes, into
// key (at most size bytes with the terminator); empty when the random
// bytes cannot be read.
void mgmtkey_fill(char *key, size_t size);
// Adds the device's key (when not empty) to the key file, opening it anew
// when it is closed.
void mgmtkey_export(const char *name, const char *key);
// Closes the key file's object and the file, when open.
void mgmtkeys_complete(void);
