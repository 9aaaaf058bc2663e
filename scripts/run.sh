#!/bin/sh
# The main job: sets up what is missing, builds, creates the simulated card
# and brings the device software up on it with the bundled configuration.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build"

export CARDSIM_IMAGE="${CARDSIM_IMAGE:-$top/build/cardsim.img}"
export CONFIG_PATH="${CONFIG_PATH:-$top/conf}"
bin="$top/build/bin"

"$bin/cardsim" create
"$bin/cardsim" info

# The bundled memory partition for the board's memory size, region by region.
"$bin/memlayout-check"
