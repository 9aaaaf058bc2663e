#!/bin/sh
# Installs, with apt-get and only when missing, every Debian package that
# the build and the tests need. Run as root on Debian 12.
set -eu

packages="
  cmake ninja-build ccache g++ pkg-config clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-all-dev libspdlog-dev libfmt-dev
  libprotobuf-dev protobuf-compiler libgrpc++-dev protobuf-compiler-grpc
  golang-github-gogo-protobuf-dev
  libev-dev libedit-dev libgmp-dev libdpdk-dev libfdt-dev libssl-dev
  lldpd iproute2 pciutils
  g++-aarch64-linux-gnu qemu-user clang libclang-rt-14-dev
  iproute2
"

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  echo "installing:$missing"
  if [ "$(id -u)" != 0 ]; then
    echo "install-deps: these packages are missing and installing them needs root:$missing" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  # shellcheck disable=SC2086
  apt-get install -y -q --no-install-recommends $missing
fi
