#!/usr/bin/env bash
# Installs what building, running and testing need on a fresh Debian 12
# machine: CMake and Ninja, the i386 multilib compilers, the sanitizer
# runtimes of both word sizes (AddressSanitizer, UndefinedBehaviorSanitizer),
# the MinGW-w64 cross compilers, GoogleTest's sources, the ASL compiler,
# Wine (64-bit and, from the i386 architecture, 32-bit), and the firmware
# volumes (OVMF) the board's flash images are built from with the UEFI image
# parser that checks them, OpenSSL's libcrypto of both word sizes (the Linux
# board's signature check) and the GnuTLS of both word sizes behind Wine's
# CNG (the PE board's), clang with its libFuzzer and sanitizer runtimes of
# both word sizes (the fuzz targets, scripts/fuzz.sh), flashrom, the peer
# bench/peer measures the flashing tool against, and man-db with
# bash-completion (the install test reads the tools' pages and completes
# with them); for boardtune serve the HTTP library of the i386 tool
# (cpp-httplib), Debian's chromium and prometheus (its page and scrape
# tests) and Node.js with npm, whose packages (the page's plotting library,
# the tests' browser driver) scripts/setup-npm.sh then installs. Safe to
# run again.
set -euo pipefail
packages=(cmake ninja-build g++ g++-multilib libasan8 libubsan1 lib32asan8 lib32ubsan1
          mingw-w64 googletest acpica-tools wine wine64 wine32:i386 python3
          ovmf uefitool-cli libcli11-dev nlohmann-json3-dev
          libssl-dev libssl-dev:i386 libgnutls30 libgnutls30:i386
          clang libclang-rt-14-dev flashrom man-db bash-completion
          libcpp-httplib-dev:i386 chromium prometheus)
# Node.js: Debian's, unless one is already there (another build of Node.js
# brings its own npm and refuses Debian's).
if ! command -v npm >/dev/null; then packages+=(nodejs npm); fi
sudo=""
if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
else
  echo "setup: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi
"$(dirname "$0")/setup-npm.sh"
