#!/bin/sh
# expect-exit.sh STATUS PATTERN COMMAND...: runs COMMAND and passes when it
# exits with STATUS and its output (stdout and stderr) matches PATTERN; an
# empty PATTERN asks for no output at all.
want=$1; pattern=$2; shift 2
out=$("$@" 2>&1); got=$?
if [ "$got" != "$want" ]; then
  printf 'exit status %s, expected %s; output:\n%s\n' "$got" "$want" "$out"
  exit 1
fi
if [ -z "$pattern" ]; then
  if [ -n "$out" ]; then
    printf 'output expected to be empty:\n%s\n' "$out"
    exit 1
  fi
elif ! printf '%s' "$out" | grep -Eq -- "$pattern"; then
  printf 'output does not match /%s/:\n%s\n' "$pattern" "$out"
  exit 1
fi
exit 0
