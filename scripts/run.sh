#!/bin/sh
# The main job: sets up what is missing, builds, creates the simulated card
# and brings the device software up on it with the bundled configuration.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build"

export CARDSIM_IMAGE="${CARDSIM_IMAGE:-$top/build/cardsim.img}"
export CONFIG_PATH="${CONFIG_PATH:-$top/build/conf}"
# Every absolute path of the card ("/nic/conf", "/sysconfig/config0", ...)
# lies below this directory.
export CARD_ROOT="${CARD_ROOT:-$top/build/card}"
mkdir -p "$CARD_ROOT"
bin="$top/build/bin"

"$bin/cardsim" create
"$bin/cardsim" info

# The bundled memory partition for the board's memory size, region by region.
"$bin/memlayout-check"

# The board: a hardware card with the bundled FRU image; board-check prints
# the catalog and the device profile that the device software will find.
export TMP_DIR="${TMP_DIR:-$top/build/tmp}"
mkdir -p "$TMP_DIR"
rm -f "$TMP_DIR/fru.json"    # the FRU cache of an earlier card
"$bin/cardsim" board platform hw
"$bin/cardsim" board fru "$CONFIG_PATH/fru.bin"
"$bin/board-check"

# The pipeline agent on the simulated card with the bundled configuration:
# it brings the pipeline up and starts its threads; once it handles SIGTERM
# it has come up, and SIGTERM must then stop it with status 0.
export LOG_DIR="${LOG_DIR:-$top/build/log}"
export PERSISTENT_LOG_DIR="${PERSISTENT_LOG_DIR:-$LOG_DIR}"
"$bin/pipelineapp" -c hal_hw.json -m qemu_mode &
agent=$!
handles_sigterm() {
  mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$agent/status" 2>/dev/null) || return 1
  [ -n "$mask" ] || return 1
  low=$(printf '%s' "$mask" | tail -c 8)
  [ $(( (0x$low >> 14) & 1 )) -eq 1 ]
}
tries=0
until handles_sigterm; do
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ] || ! kill -0 "$agent" 2>/dev/null; then
    echo "pipelineapp did not come up" >&2
    kill -9 "$agent" 2>/dev/null || true
    exit 1
  fi
  sleep 0.1
done
kill -TERM "$agent"
status=0
wait "$agent" || status=$?
if [ "$status" -ne 0 ]; then
  echo "pipelineapp exited with status $status" >&2
  exit 1
fi
grep -q '\] Success 1$' "$LOG_DIR/qdx-vamir-agent.log"
echo "pipelineapp came up and stopped on SIGTERM; its log is $LOG_DIR/qdx-vamir-agent.log"
