#!/usr/bin/env bash
# Installs what the build needs on a Debian machine (as root), then configures and builds into
# build/. Run again at any time: installed packages are skipped, the build is incremental.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++-multilib clang lld libclang-rt-14-dev
          libgtest-dev:i386 libbenchmark-dev:i386 mdbtools-dev:i386 libglib2.0-dev:i386 mdbtools
          libssl-dev:i386 unixodbc-dev:i386 libsqliteodbc:i386 odbc-postgresql:i386 postgresql
          libsqlite3-dev:i386 python3-dbfread libshp-dev:i386 pxlib-dev:i386
          # libdbd-xbase-perl: an independent writer and reader of the dBASE/FoxPro index files
          libdbd-xbase-perl
          # the Windows build (tools/windows-build.sh): MinGW-w64 with POSIX threads, and Wine
          # to run its tests, Xvfb for its dialogs; GoogleTest's source is the googletest package;
          # libgcrypt is its crypto library (Debian builds no OpenSSL for MinGW)
          g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest wine
          wine32:i386 xvfb xauth libgcrypt-mingw-w64-dev
          sqlite3 zlib1g-dev:i386)  # sqlite3: qvx schema's statements are run in a test; zlib:
                                    # qvx inflates attachments

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing packages (${missing[*]}); run this script as root" >&2
    exit 1
  fi
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q \
    --no-install-recommends "${missing[@]}"
fi

# CI treats warnings as errors; a user's build only reports them.
werror=OFF
[[ "${CI:-}" == true ]] && werror=ON

cmake -S . -B build -DQVX_WERROR=$werror
cmake --build build -j "$(nproc)"
