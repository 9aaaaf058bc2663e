// Stack-trace printer compiled into every library that includes it.
#pragma once

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>

namespace sdk::lib {

// Writes "stack trace:" and one demangled line per frame but the first
// (this function's own frame).
[[gnu::noinline]] inline void
print_stack_trace (FILE *out)
{
    // A deeper stack is cut to its innermost 64 frames.
    constexpr int max_frames = 64;
    void *addrs[max_frames];

    fprintf(out, "stack trace:\n");
    int count = backtrace(addrs, max_frames);
    if (count == 0) {
        fprintf(out, "  <empty, possibly corrupt>\n");
        return;
    }
    // One malloc'd block holds the pointers and their strings, so a single free releases it.
    char **lines = backtrace_symbols(addrs, count);
    if (lines == nullptr) {
        fprintf(out, "  <empty, possibly corrupt>\n");
        return;
    }
    // The buffer must come from malloc, as __cxa_demangle may reallocate it and update namelen.
    size_t namelen = 256;
    char *name = static_cast<char *>(malloc(namelen));

    for (int i = 1; i < count; i++) {
        // usual form: module(symbol+offset) [address]
        char *open = nullptr, *plus = nullptr, *close = nullptr;
        for (char *p = lines[i]; *p; p++) {
            if (*p == '(') {
                open = p;
            } else if (*p == '+') {
                plus = p;
            } else if (*p == ')' && plus) {
                close = p;
                break;
            }
        }
        // Cutting at the three marks splits the line in place: "app(_Z3foov+0x1a) [0x40]" prints
        // as "app : foo()+0x1a".
        if (close && open && open < plus) {
            *open++ = '\0';
            *plus++ = '\0';
            *close = '\0';
            int status = 0;
            char *demangled = abi::__cxa_demangle(open, name, &namelen, &status);
            if (status == 0) {
                // The buffer may have moved, so the returned pointer replaces the old one.
                name = demangled;
                fprintf(out, "  %s : %s+%s\n", lines[i], name, plus);
            } else {
                // Reached for names that are not mangled, such as main, and for an empty symbol,
                // as in "app(+0x1a)".
                fprintf(out, "  %s : %s()+%s\n", lines[i], open, plus);
            }
        } else {
            fprintf(out, "  %s\n", lines[i]);
        }
    }
    free(name);
    free(lines);
}

}    // namespace sdk::lib
