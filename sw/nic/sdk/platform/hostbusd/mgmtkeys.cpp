/*
 * Makes random keys for management devices and publishes them in a JSON file that maps device
 * names to keys. mgmtkey_fill produces a key, mgmtkey_export appends it to the file, and
 * mgmtkeys_complete writes the closing brace. They share g_keyfile, where null means closed: the
 * first export opens the file and starts the object, and later ones continue it. Until
 * mgmtkeys_complete has run, the JSON is unfinished. An export after that truncates the file and
 * begins a new object.
 */
#include "hostbusd/mgmtkeys.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "key_file.hpp"
#include "pciesvc/pciesys.hpp"
#include "sdk/card_root.hpp"

namespace {

constexpr size_t KEY_RANDOM_BYTES = 16;
constexpr char KEY_PREFIX[] = "V0-";

// Open between the first management device and the next finalize.
FILE *g_keyfile;

// All of the bytes, or false on a read error or an early end.
bool
read_full (int fd, unsigned char *buf, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, buf + got, size - got);
        // A signal interrupted the read before any byte came; it is simply repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                // An early end sets no errno, and the caller prints it.
                errno = EIO;
            }
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

// The name as a JSON string's contents: quotes, backslashes and control
// characters escaped.
std::string
json_escape (const char *text)
{
    std::string out;
    for (const char *c = text; *c; c++) {
        // Unsigned, as a signed char would make bytes from 0x80 up negative and so pass the
        // control character test below.
        const unsigned char ch = static_cast<unsigned char>(*c);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += *c;
        } else if (ch < 0x20) {
            char esc[8];
            snprintf(esc, sizeof(esc), "\\u%04x", ch);
            out += esc;
        } else {
            out += *c;
        }
    }
    return out;
}

bool
keyfile_open (void)
{
    const char *path = mgmtkeys_path();
    const int fd = key_file_create(path);
    // On success the stream owns the descriptor and fclose closes it; if fdopen fails it is still
    // ours to close.
    g_keyfile = fd < 0 ? nullptr : fdopen(fd, "w");
    if (g_keyfile == nullptr) {
        pciesys_logerror("mgmtkey_export: %s: %s\n", path, strerror(errno));
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    return true;
}

}    // namespace

const char *
mgmtkeys_path (void)
{
    static const std::string path = [] {
        const char *dir = getenv("TMP_DIR");
        // TMP_DIR is used as it stands; only the fallback is placed below the card root.
        return (dir ? std::string(dir) : sdk::card_path("/tlvr/tmp")) + "/mgmtkeys";
    }();
    return path.c_str();
}

void
mgmtkey_fill (char *key, size_t size)
{
    if (size == 0) {
        return;
    }
    // Empty from the start, so a failed read leaves a key that mgmtkey_export skips.
    key[0] = '\0';
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A management device without a key could be taken over.
        pciesys_logerror("mgmtkey_fill: /dev/urandom: %s\n", strerror(errno));
        exit(EXIT_FAILURE);
    }
    unsigned char random[KEY_RANDOM_BYTES];
    if (!read_full(fd, random, sizeof(random))) {
        pciesys_logerror("mgmtkey_fill: getrandom: %s\n", strerror(errno));
    } else {
        // The prefix's size counts its terminator: 4 + 32 = 36 bytes.
        char text[sizeof(KEY_PREFIX) + 2 * KEY_RANDOM_BYTES];
        char *at = stpcpy(text, KEY_PREFIX);
        for (unsigned char byte : random) {
            // Two digits and a terminator, which the next byte's digits overwrite.
            at += snprintf(at, 3, "%02x", byte);
        }
        snprintf(key, size, "%s", text);
    }
    explicit_bzero(random, sizeof(random));
    close(fd);
}

void
mgmtkey_export (const char *name, const char *key)
{
    if (key[0] == '\0') {
        return;
    }
    // Written before each entry, so the last one has no trailing comma.
    const char *separator = ",\n";
    if (g_keyfile == nullptr) {
        if (!keyfile_open()) {
            return;
        }
        separator = "{\n";
    }
    // Only the name is escaped; a key from mgmtkey_fill is just the prefix and hexadecimal digits.
    fprintf(g_keyfile, "%s    \"%s\" : \"%s\"", separator, json_escape(name).c_str(), key);
    // Hands each entry to the system at once instead of leaving it in the stream's buffer until
    // the close.
    fflush(g_keyfile);
}

void
mgmtkeys_complete (void)
{
    if (g_keyfile == nullptr) {
        return;
    }
    fputs("\n}\n", g_keyfile);
    fclose(g_keyfile);
    // Null again, so the next export opens the file anew.
    g_keyfile = nullptr;
}
