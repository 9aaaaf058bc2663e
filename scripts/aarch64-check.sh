#!/bin/sh
# aarch64-check.sh OUT_DIR CPU ARG COMPILER_ARGUMENTS...: cross-compiles a
# self-contained check program for AArch64 from the sources and flags in
# COMPILER_ARGUMENTS into OUT_DIR, statically so that no AArch64 libraries
# are needed, and runs it with ARG under user-mode emulation of the
# processor model CPU (see qemu-aarch64 -cpu help). Writes only into
# OUT_DIR. Exits 77, for a skipped test, when the cross compiler or the
# emulator is not installed (scripts/install-deps.sh installs both).
set -eu
out=$1 cpu=$2 arg=$3
shift 3

for tool in aarch64-linux-gnu-g++ qemu-aarch64; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

mkdir -p "$out"
# The compiler's temporary files stay in the build tree too.
TMPDIR=$out aarch64-linux-gnu-g++ -std=c++20 -O2 -static -Wall -Wextra -Werror \
  -o "$out/check" "$@"
exec qemu-aarch64 -cpu "$cpu" "$out/check" "$arg"
