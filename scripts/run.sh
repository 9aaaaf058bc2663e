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
