#!/bin/sh
# The main job: sets up what is missing, builds, creates the simulated card
# and runs the pipeline agent on it with the bundled configuration until
# Ctrl-C (or SIGTERM) stops it.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build"
bin="$top/build/bin"

# Everything the run writes lies in its run directory: the card image, the
# card root (every absolute card path, "/nic/conf", "/var/run", ...), the
# logs and the FRU cache. The configuration is the build's (build/conf: the
# bundled files and the assembled programs), where the run's "gen" lands.
run="$top/build/run"
export CARDSIM_IMAGE="${CARDSIM_IMAGE:-$run/cardsim.img}"
export CONFIG_PATH="${CONFIG_PATH:-$top/build/conf}"
export CARD_ROOT="${CARD_ROOT:-$run/card}"
export LOG_DIR="${LOG_DIR:-$run/log}"
export PERSISTENT_LOG_DIR="${PERSISTENT_LOG_DIR:-$run/log/persistent}"
export TMP_DIR="${TMP_DIR:-$run/tmp}"
mkdir -p "$CARD_ROOT/nic/conf" "$CARD_ROOT/tlvr/run" "$LOG_DIR" "$PERSISTENT_LOG_DIR" "$TMP_DIR"
cp "$CONFIG_PATH/VERSION.json" "$CARD_ROOT/nic/conf/VERSION.json"

# A fresh card: a hardware board with the bundled FRU (MAC addresses and
# the part number that selects the board catalog).
rm -f "$TMP_DIR/fru.json"    # the FRU cache of an earlier card
"$bin/cardsim" create
"$bin/cardsim" board platform hw
"$bin/cardsim" board fru "$CONFIG_PATH/fru.bin"

cat <<HINTS
The pipeline agent runs on the simulated card until Ctrl-C.
  card image  $CARDSIM_IMAGE
  card root   $CARD_ROOT
  logs        $LOG_DIR/qdx-vamir-agent.log (the device and PCIe managers: the system log)
  gRPC        127.0.0.1:11357
Drive the card as a host driver would, from another shell:
  export CARDSIM_IMAGE=$CARDSIM_IMAGE CONFIG_PATH=$CONFIG_PATH CARD_ROOT=$CARD_ROOT
  $bin/hostsim --list
  $bin/hostsim identify lif_init 0 rx_filter_add_mac 0 02:00:00:00:00:01
  $bin/hostsim -b 0 identify      # as a host behind PCIe port 0, through BAR 0
  $bin/hostsim --help
  $bin/pktengine --uplink 1=tap:ptap0   # frames: port 1 on the TAP ptap0 (as root)
HINTS

# The agent brings the pipeline up, its device manager creates the bundled
# host PF's LIFs, and it reads them back before it serves.
"$bin/pipelineapp" -c hal_hw.json &
agent=$!
# Ctrl-C reaches the agent too (one process group); either signal is passed
# on, and the agent's own status is the job's.
trap 'kill -TERM "$agent" 2>/dev/null || true' INT TERM
status=0
wait "$agent" || status=$?
if kill -0 "$agent" 2>/dev/null; then
  # wait returned for the signal: the agent is still stopping.
  status=0
  wait "$agent" || status=$?
fi
if [ "$status" -ne 0 ]; then
  echo "pipelineapp exited with status $status; see $LOG_DIR/qdx-vamir-agent.log" >&2
  exit "$status"
fi
echo "pipelineapp stopped; its log is $LOG_DIR/qdx-vamir-agent.log"
