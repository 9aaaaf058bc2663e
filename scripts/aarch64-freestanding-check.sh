#!/bin/sh
# aarch64-freestanding-check.sh OUT_DIR FLAGS... --library SOURCES...
# --program SOURCES...: cross-builds the library SOURCES for AArch64 with
# FLAGS and the boot stage's AArch64 flags into a freestanding archive,
# checks that the archive defines every symbol it refers to, links the
# program SOURCES (which bring their own _start) with it into a static
# program without any C library, and runs that under user-mode emulation.
# Writes only into OUT_DIR. Exits 77, for a skipped test, when the cross
# compiler or the emulator is not installed (scripts/install-deps.sh
# installs both).
set -eu
out=$1
shift
for tool in aarch64-linux-gnu-g++ aarch64-linux-gnu-nm qemu-aarch64; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

flags="" library="" program="" part=flags
for arg in "$@"; do
  case $arg in
    --library) part=library ;;
    --program) part=program ;;
    *) eval "$part=\"\$$part \$arg\"" ;;
  esac
done

mkdir -p "$out/objects"
rm -f "$out/objects/"*.o "$out/libhykbase_freestanding.a"
cxx="aarch64-linux-gnu-g++ -std=c++20 -O2 -Wall -Wextra -Werror -fno-pie
  -mgeneral-regs-only -mstrict-align -DHYKBASE_FREESTANDING $flags"
# The compiler's temporary files stay in the build tree too.
export TMPDIR=$out
for source in $library; do
  $cxx -c -o "$out/objects/$(basename "$source").o" "$source"
done
aarch64-linux-gnu-ar rcs "$out/libhykbase_freestanding.a" "$out/objects/"*.o
"$(dirname "$0")/check-self-contained.sh" "$out/libhykbase_freestanding.a" aarch64-linux-gnu-nm
# No start files, no C library, no compiler support library: the archive
# and the program must be all there is.
$cxx -static -no-pie -nostdlib -o "$out/check" $program "$out/libhykbase_freestanding.a"
exec qemu-aarch64 "$out/check"
