// The hosted entry of the check tables.
#include <unistd.h>

#include "check.hpp"

void check_write(const char *text, size_t n) {
  while (n > 0) {
    ssize_t written = write(1, text, n);
    if (written <= 0) return;
    text += written, n -= static_cast<size_t>(written);
  }
}

int main() { return hykbase_check_run() == 0 ? 0 : 1; }
