#!/bin/bash
# Builds the MySQL client library (MariaDB Connector/C) and SQLite as static
# MinGW-w64 libraries from Debian's source packages, for the Windows build.
#
#   bash scripts/windows-deps.sh OUTDIR
#
# Leaves OUTDIR/include (mysql.h and the other public headers, sqlite3.h) and
# OUTDIR/lib/libmariadbclient.a, OUTDIR/lib/libsqlite3.a. Does nothing when
# both libraries are already there. Sources are fetched with apt-get source
# only (deb-src is enabled from the machine's own Debian sources file); the
# work folder sits beside OUTDIR, under the build tree.
set -euo pipefail

if [ "$#" -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$1"
out="$(cd "$1" && pwd)"
work="${out}-work"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
cc=x86_64-w64-mingw32-gcc-posix
ar=x86_64-w64-mingw32-ar
jobs=$(nproc)

if [ -f "$out/lib/libmariadbclient.a" ] && [ -f "$out/lib/libsqlite3.a" ]; then
  echo "windows-deps: $out is up to date"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive

# deb-src entries derived from the machine's own sources file, so that no
# mirror is named here.
enable_deb_src() {
  local system=/etc/apt/sources.list.d/debian.sources
  local derived=/etc/apt/sources.list.d/ferrowick-deb-src.sources
  if apt-cache showsrc sqlite3 2>/dev/null | grep -q '^Package:'; then
    return 0
  fi
  if [ ! -f "$derived" ]; then
    if [ ! -f "$system" ]; then
      echo "windows-deps: $system not found; enable deb-src by hand" >&2
      exit 1
    fi
    sed 's/^Types: deb$/Types: deb-src/' "$system" >"$derived"
  fi
  apt-get update -qq
}

# Downloads (without unpacking) a source package into the current folder,
# trying the listed versions newest first: the newest may be missing from
# the mirror.
download_source() {
  local package=$1
  local versions
  versions=$(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -u -r -V)
  for version in $versions; do
    if apt-get source -qq --download-only "$package=$version" >/dev/null 2>&1; then
      echo "windows-deps: got $package $version"
      return 0
    fi
    echo "windows-deps: $package $version could not be downloaded, trying an older one"
  done
  echo "windows-deps: no version of $package could be downloaded" >&2
  exit 1
}

build_sqlite() {
  local dir="$work/sqlite"
  rm -rf "$dir"
  mkdir -p "$dir"
  (
    cd "$dir"
    download_source sqlite3
    dpkg-source -x --no-check ./sqlite3_*.dsc src >/dev/null
    mkdir gen
    cd gen
    # The single-file amalgamation is generated on the build machine (with tclsh).
    ../src/configure --disable-tcl >configure.log 2>&1
    make -j "$jobs" sqlite3.c >make.log 2>&1
    "$cc" -O2 -c sqlite3.c -o sqlite3.o -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION
    "$ar" rcs libsqlite3.a sqlite3.o
    mkdir -p "$out/lib" "$out/include"
    cp libsqlite3.a "$out/lib/"
    cp sqlite3.h "$out/include/"
  )
  rm -rf "$dir"  # kept only when the build fails, for its logs
}

build_mariadb_client() {
  local dir="$work/mariadb"
  rm -rf "$dir"
  mkdir -p "$dir"
  (
    cd "$dir"
    # The client library is inside the server's source package; only its
    # libmariadb/ folder (a few MB of the ~115 MB tarball) is extracted.
    download_source mariadb
    local tarball
    tarball=$(ls mariadb_*.orig.tar.* | head -n 1)
    tar -xf "$tarball" --wildcards '*/libmariadb/*'
    rm -f mariadb_*.orig.tar.*
    local src
    src=$(ls -d ./*/libmariadb | head -n 1)
    cmake -S "$src" -B build -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release \
      -DWITH_SSL=SCHANNEL -DWITH_CURL=OFF -DWITH_UNIT_TESTS=OFF -DWITH_EXTERNAL_ZLIB=OFF \
      -DCLIENT_PLUGIN_DIALOG=STATIC -DCLIENT_PLUGIN_CLIENT_ED25519=STATIC \
      -DCLIENT_PLUGIN_CACHING_SHA2_PASSWORD=STATIC -DCLIENT_PLUGIN_SHA256_PASSWORD=STATIC \
      -DCLIENT_PLUGIN_MYSQL_CLEAR_PASSWORD=STATIC -DCLIENT_PLUGIN_PVIO_SHMEM=STATIC \
      -DCLIENT_PLUGIN_AUTH_GSSAPI_CLIENT=OFF \
      -DCMAKE_C_STANDARD_LIBRARIES="-lws2_32 -ladvapi32 -lshlwapi -lcrypt32 -lsecur32 -lbcrypt" \
      >configure.log 2>&1 || { tail -n 40 configure.log >&2; exit 1; }
    cmake --build build --target mariadbclient -j "$jobs" >build.log 2>&1 ||
      { tail -n 40 build.log >&2; exit 1; }
    mkdir -p "$out/lib" "$out/include"
    # Public headers: the source ones (mysql.h, mysql_com.h, errmsg.h, mysql/
    # plugin headers, ...) and the generated ones (mariadb_version.h).
    local header
    for header in mysql.h mysql_com.h mysqld_error.h errmsg.h ma_list.h ma_pvio.h ma_tls.h \
      mariadb_com.h mariadb_ctype.h mariadb_dyncol.h mariadb_stmt.h mariadb_rpl.h; do
      if [ -f "$src/include/$header" ]; then cp "$src/include/$header" "$out/include/"; fi
    done
    if [ -d "$src/include/mysql" ]; then cp -r "$src/include/mysql" "$out/include/"; fi
    if [ -d "$src/include/mariadb" ]; then cp -r "$src/include/mariadb" "$out/include/"; fi
    cp build/include/mariadb_version.h "$out/include/"
    cp "$(find build -name libmariadbclient.a | head -n 1)" "$out/lib/"
  )
  rm -rf "$dir"  # kept only when the build fails, for its logs
}

enable_deb_src
mkdir -p "$work"
start=$SECONDS
[ -f "$out/lib/libsqlite3.a" ] || build_sqlite
[ -f "$out/lib/libmariadbclient.a" ] || build_mariadb_client
echo "windows-deps: done in $((SECONDS - start)) s; libraries in $out/lib"
