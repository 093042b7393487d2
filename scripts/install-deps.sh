#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  # toolchain and tests
  cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev
  # engine: sparse Cholesky (with a single-threaded BLAS), colour management
  libsuitesparse-dev libopenblas0-serial libopenblas-dev liblcms2-dev
  # editor and stand-in host
  qt6-base-dev qt6-base-dev-tools libboost-dev
  # test fixtures: real ICC profiles; a display and input for end-to-end tests
  icc-profiles-free xvfb xauth xdotool fonts-dejavu-core
  # enhancement and frame algorithms: FFTs, nearest-neighbour block matching,
  # in-memory JPEG; PNG input and output of the benchmarks and fixture tests
  libfftw3-dev libflann-dev liblz4-dev libjpeg62-turbo-dev libpng-dev
)

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: run as root (it calls apt-get)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y "${packages[@]}"
