#!/usr/bin/env bash
# Cross-builds the Qt-free part for 64-bit Windows with Debian's mingw-w64 into
# DIR/tarnel-cli (default DIR: build/windows): tarnel-cli.exe, linked statically (zlib and
# SQLite, the latter built here from Debian's source package) so that the folder runs on
# Windows as it is. The build itself stays in DIR/build and is incremental.
# Also builds the test COM server (DIR/build/tests/windows) that the Wine tests register.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$source_dir/build/windows}"
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix; do
  if ! command -v "$tool" >/dev/null; then
    echo "build-windows-cli: $tool not found (Debian package g++-mingw-w64-x86-64)" >&2
    exit 3
  fi
done
zlib=/usr/x86_64-w64-mingw32/lib/libz.a
if [ ! -f "$zlib" ]; then
  echo "build-windows-cli: $zlib not found (Debian package libz-mingw-w64-dev)" >&2
  exit 3
fi
if [ ! -f /usr/include/nlohmann/json.hpp ]; then
  echo "build-windows-cli: nlohmann/json.hpp not found (Debian package nlohmann-json3-dev)" >&2
  exit 3
fi

# nlohmann-json is header-only but packaged for the host: its headers alone, in a root of
# their own, so that the host's /usr/include never reaches the Windows compiler.
deps="$dir/deps"
mkdir -p "$deps/include" "$deps/lib/cmake/nlohmann_json"
ln -sfn /usr/include/nlohmann "$deps/include/nlohmann"
config="$deps/lib/cmake/nlohmann_json/nlohmann_jsonConfig.cmake"
cat >"$config.new" <<'CMAKE'
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include")
endif()
CMAKE
# Rewritten only when it changes, so that a second run rebuilds nothing.
if cmp -s "$config.new" "$config"; then rm "$config.new"; else mv "$config.new" "$config"; fi

# Nothing of the host build's flags (sanitizers above all) belongs in a Windows binary.
unset CXXFLAGS CPPFLAGS LDFLAGS CFLAGS CXX CC

# What Debian ships for the host only is cross-built from its source package, which comes
# through apt (a source list of the build folder's own, with deb-src lines for the archives
# the system already uses, so the system's apt set-up is left alone); the package's files
# and what is built from them stay cached in DIR/deps.
apt_dir="$deps/apt"
apt_options=(-q -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User="$(id -un)")
apt_updated=""
# source_package NAME: NAME's source package into DIR/deps/src, unless it is there already.
source_package() {
  local name="$1"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$deps/src"
  if ls "$deps/src/${name}_"*.orig.tar.* >/dev/null 2>&1; then
    return 0
  fi
  if [ -z "$apt_updated" ]; then
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
      'Created-By: Packages' 'Origin: Debian' | sort -u |
      while read -r uri release component; do
        echo "deb-src $uri $release $component"
      done >"$apt_dir/sources.list"
    if [ ! -s "$apt_dir/sources.list" ]; then
      echo "build-windows-cli: apt не знает архивов Debian, исходники $name взять неоткуда" >&2
      exit 3
    fi
    apt-get "${apt_options[@]}" update >"$apt_dir/update.log" 2>&1 ||
      { cat "$apt_dir/update.log" >&2; exit 3; }
    apt_updated=1
  fi
  (cd "$deps/src" && apt-get "${apt_options[@]}" source --download-only \
    "$name" >"$apt_dir/source-$name.log" 2>&1) ||
    { cat "$apt_dir/source-$name.log" >&2; exit 3; }
}

# SQLite, for dump. Its source package holds SQLite's source tree, not the one-file
# amalgamation: Debian's patches (its security fixes among them) go on the tree, the host
# makes sqlite3.c from it (./configure, make sqlite3.c: a C compiler and tclsh), and that
# one file is cross-compiled into a static library. Built again when the options change.
# One connection is used by one thread at a time (the dump's writer thread), so the
# multi-thread mode is enough; extensions are never loaded; freed space is zeroed, as in
# Debian's build, so that a file holds only what it shows (and the Linux build's bytes).
sqlite_flags=(-O2 -DSQLITE_THREADSAFE=2 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_OMIT_DEPRECATED
  -DSQLITE_OMIT_SHARED_CACHE -DSQLITE_DEFAULT_MEMSTATUS=0 -DSQLITE_SECURE_DELETE)
sqlite_stamp="$(printf '%s\n' "${sqlite_flags[@]}" | sha256sum | cut -c1-16)"
if [ ! -f "$deps/lib/libsqlite3.a" ] ||
  [ "$(cat "$deps/sqlite3.stamp" 2>/dev/null)" != "$sqlite_stamp" ]; then
  for tool in tclsh cc make; do
    if ! command -v "$tool" >/dev/null; then
      echo "build-windows-cli: $tool not found, sqlite3.c cannot be made (Debian packages tcl, build-essential)" >&2
      exit 3
    fi
  done
  source_package sqlite3
  tarball="$(ls "$deps/src"/sqlite3_*.orig.tar.* | head -1)"
  debian_tarball="$(ls "$deps/src"/sqlite3_*.debian.tar.* | head -1)"
  ssrc="$deps/src/sqlite3" sbuild="$deps/src/sqlite3-build"
  rm -rf "$ssrc" "$sbuild"
  mkdir -p "$ssrc" "$sbuild"
  tar -xf "$tarball" -C "$ssrc" --strip-components=1
  tar -xf "$debian_tarball" -C "$ssrc"
  log="$deps/src/sqlite3.log"
  : >"$log"
  while read -r p _; do
    [ -n "$p" ] && [ "${p#\#}" = "$p" ] || continue
    patch -d "$ssrc" -p1 --quiet --forward <"$ssrc/debian/patches/$p" >>"$log" 2>&1 ||
      { cat "$log" >&2; echo "build-windows-cli: Debian's patch $p does not apply" >&2; exit 3; }
  done <"$ssrc/debian/patches/series"
  # The host's own compiler makes the generators; nothing of it reaches the library.
  (cd "$sbuild" && "$ssrc/configure" --disable-tcl >>"$log" 2>&1 &&
    make -j "${TARNEL_JOBS:-$(nproc)}" sqlite3.c >>"$log" 2>&1 &&
    x86_64-w64-mingw32-gcc-posix "${sqlite_flags[@]}" -c sqlite3.c -o sqlite3.o >>"$log" 2>&1 &&
    rm -f libsqlite3.a && x86_64-w64-mingw32-ar rcs libsqlite3.a sqlite3.o) ||
    { cat "$log" >&2; exit 3; }
  install -m 644 "$sbuild/sqlite3.h" "$deps/include/sqlite3.h"
  install -m 644 "$sbuild/libsqlite3.a" "$deps/lib/libsqlite3.a"
  # The tree and its build are 130 MB; the source package stays for the next build.
  rm -rf "$ssrc" "$sbuild"
  echo "$sqlite_stamp" >"$deps/sqlite3.stamp"
fi

build="$dir/build"
generator=()
if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=(-G Ninja)
  command -v ninja >/dev/null || generator=()
fi
cmake -S "$source_dir" -B "$build" "${generator[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64.cmake" \
  -DTARNEL_CROSS_DEPS="$deps" \
  -DCMAKE_BUILD_TYPE=Release \
  -DTARNEL_WITH_GUI=OFF -DTARNEL_BUILD_TESTS=OFF -DTARNEL_BUILD_BENCH=OFF \
  -DTARNEL_BUILD_TEST_SERVER=ON \
  -DTARNEL_WERROR="${TARNEL_WERROR:-ON}" \
  -DZLIB_LIBRARY="$zlib" -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include \
  -DCMAKE_EXE_LINKER_FLAGS=-static -DCMAKE_SHARED_LINKER_FLAGS=-static >/dev/null
cmake --build "$build" -j "${TARNEL_JOBS:-$(nproc)}"

out="$dir/tarnel-cli"
mkdir -p "$out"
# A copy only when it changed: the folder's files keep their times otherwise.
cmp -s "$build/cli/tarnel-cli.exe" "$out/tarnel-cli.exe" ||
  cp "$build/cli/tarnel-cli.exe" "$out/tarnel-cli.exe"
# Left by the builds that linked libxlsxwriter in: the program has none of it now.
rm -f "$out/libxlsxwriter-License.txt"
echo "build-windows-cli: $out/tarnel-cli.exe"
