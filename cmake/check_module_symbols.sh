#!/bin/sh
# check_module_symbols.sh MODULE KERNEL_LIBRARY...: fails, naming them, on
# the module's undefined symbols that are neither a kernel name (a plain C
# symbol one of the kernel's libraries defines), a mem* routine,
# __stack_chk_fail nor a sanitizer's. Weak references (the C runtime's
# optional hooks) are not calls the module needs.
set -eu
module=$1; shift
kernel=$(mktemp)
trap 'rm -f "$kernel"' EXIT
for lib in "$@"; do
  nm -D --defined-only "$lib" | awk '$3 !~ /^_Z/ { print $3 }'
done | sort -u > "$kernel"
bad=$(nm -D --undefined-only "$module" | awk '$1 == "U" { print $2 }' | sed 's/@.*//' |
  grep -v -E '^(mem(cpy|set|move|cmp|chr)|__stack_chk_fail|__(asan|ubsan|lsan|tsan|sanitizer)_.*)$' |
  grep -v -x -F -f "$kernel" || true)
if [ -n "$bad" ]; then
  echo "$module refers to names the kernel does not provide:" >&2
  echo "$bad" | sed 's/^/  /' >&2
  exit 1
fi
