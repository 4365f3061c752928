#!/bin/bash
# The Windows build: cross-compiles ferrowick.exe and the unit tests with
# MinGW-w64 (static, against the MySQL client and SQLite built from Debian's
# source packages by windows-deps.sh), runs the unit tests under Wine, then
# the program's end-to-end scenarios under Wine (tools/wine-e2e).
# The program lands in build/windows/ferrowick.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
start=$SECONDS

bash scripts/install-deps.sh build-essential cmake libgtest-dev dpkg-dev tcl \
  g++-mingw-w64-x86-64-posix wine wine64 mariadb-server mariadb-client

jobs=$(nproc)
deps="$root/build/windows-deps"

echo "== Windows dependencies (MySQL client, SQLite)"
bash scripts/windows-deps.sh "$deps"

echo "== Windows build"
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROWICK_WERROR=ON -DFERROWICK_WINDOWS_DEPS="$deps" \
  >/dev/null
cmake --build build/windows -j "$jobs"

# The program must run on a bare Windows: only the system's own DLLs.
echo "== Imports of ferrowick.exe"
system_dlls='^(kernel32|user32|advapi32|shell32|shlwapi|ws2_32|crypt32|secur32|bcrypt|msvcrt|ucrtbase|ntdll|ole32|oleaut32|gdi32|rpcrt4|api-ms-win-.*)\.dll$'
imports=$(x86_64-w64-mingw32-objdump -p build/windows/ferrowick.exe | sed -n 's/^\s*DLL Name: //p')
echo "$imports" | sed 's/^/  /'
foreign=$(echo "$imports" | tr 'A-Z' 'a-z' | grep -Ev "$system_dlls" || true)
if [ -n "$foreign" ]; then
  echo "ferrowick.exe imports DLLs that Windows does not have: $foreign" >&2
  exit 1
fi

echo "== Windows unit tests under Wine"
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$root/build/wine-prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# One prefix and one persistent server for every test process.
# (One left running for this prefix by an interrupted run is used as it is.)
"$wineserver" -p 2>/dev/null || echo "a wineserver already runs for $WINEPREFIX"
trap '"$wineserver" -k 2>/dev/null || true' EXIT
"$wine64" wineboot --init >/dev/null 2>&1

# A sandbox server on 127.0.0.1 for the client library's own test.
sandbox="$root/build/windows-sandbox"
bash tools/sandbox/sandbox.sh pristine "$root/build/windows-sandbox-pristine"
bash tools/sandbox/sandbox.sh stop "$sandbox" 2>/dev/null || true
rm -rf "$sandbox"
bash tools/sandbox/sandbox.sh create "$sandbox" "$root/build/windows-sandbox-pristine"
bash tools/sandbox/sandbox.sh start "$sandbox"
trap 'bash tools/sandbox/sandbox.sh stop "$sandbox" || true; "$wineserver" -k 2>/dev/null || true' EXIT
FERROWICK_CLIENT_TEST_PORT=$(sed -n 's/^PORT=//p' "$sandbox/sandbox/sandbox.env")
FERROWICK_CLIENT_TEST_PASSWORD=$(sed -n 's/^ROOT_PASSWORD=//p' "$sandbox/sandbox/sandbox.env")
export FERROWICK_CLIENT_TEST_PORT FERROWICK_CLIENT_TEST_PASSWORD

ctest --test-dir build/windows --output-on-failure -j "$jobs"

# The whole program under Wine against sandbox servers of its own, with the
# prefix and wineserver above and the same pristine data folder.
echo "== Windows end-to-end scenarios under Wine"
bash tools/sandbox/sandbox.sh stop "$sandbox"
bash tools/wine-e2e/scenarios.sh build/windows "$root/build/windows-sandbox-pristine" build/wine-e2e

echo "== Windows build and tests done in $((SECONDS - start)) s: build/windows/ferrowick.exe"
