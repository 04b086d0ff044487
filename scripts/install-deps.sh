#!/bin/sh
# Installs the Debian packages kelvo needs to build, test and benchmark,
# when any of them is missing. Needs root (or sudo) only when it installs.
set -eu
packages="cmake g++ make pkg-config libfftw3-dev libjpeg62-turbo-dev libgtest-dev libbenchmark-dev binutils"
# The fuzz targets: clang, its libFuzzer and sanitizer runtimes, its OpenMP runtime.
packages="$packages clang libclang-rt-14-dev libomp-dev"
missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
if [ -z "$missing" ]; then
    exit 0
fi
echo "installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
