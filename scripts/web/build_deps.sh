#!/usr/bin/env bash
# Builds the libraries of the web host for WebAssembly from Debian's source packages.
#
# Each package is fetched with `apt-get source` (the deb-src entry scripts/bootstrap.sh adds) and
# built with emscripten into its own install prefix,
#   $CORVANE_WEB_DEPS/<package>-<debian version>/
# (default ~/.cache/corvane/web-deps). A prefix that exists is complete (it is renamed into
# place only after its build succeeded), so a second run only checks versions. At the end the
# script writes $CORVANE_WEB_DEPS/web-deps.cmake, the list of current prefixes the web preset
# reads.
#
#   scripts/web/build_deps.sh [PACKAGE...]     default: every package below
# JOBS sets the parallel jobs (default 3).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=env.sh
source "$here/env.sh"
jobs="${JOBS:-3}"
# Every object is built for the host's threads (shared memory needs atomics in every object the
# host links); the flags reach CMake and configure scripts through the environment.
common_flags="-pthread -O2"
export CFLAGS="$common_flags" CXXFLAGS="$common_flags" LDFLAGS="-pthread"
deps="$CORVANE_WEB_DEPS"
mkdir -p "$deps/src"

all=(lua5.4 libzstd fmtlib pugixml sqlite3 simdjson headers openssl
     box2d bullet recastnavigation freetype harfbuzz fribidi libunibreak kissfft pcre2)

fail() {
  echo "web deps: $*" >&2
  exit 1
}

for tool in emcc emcmake emmake apt-get dpkg-source; do
  command -v "$tool" >/dev/null || fail "'$tool' not found: run scripts/bootstrap.sh first"
done

# The Debian versions of the source packages as apt would fetch them (from the names of their
# .dsc files), asked once for all.
declare -A versions=()
read_versions() {
  local names=() p
  for p in "${all[@]}"; do [ "$p" = headers ] || names+=("$p"); done
  local uris
  uris="$(apt-get source --print-uris -qq "${names[@]}" 2>&1)" ||
    fail "apt-get source failed (is the deb-src entry there? run scripts/bootstrap.sh): $uris"
  for p in "${names[@]}"; do
    local v
    v="$(grep -o "/${p}_[^/']*\.dsc'" <<<"$uris" | head -n1)" || true
    [ -n "$v" ] || fail "$p: no source package"
    v="${v#/"$p"_}"
    v="${v%.dsc\'}"
    versions[$p]="$(printf '%s' "${v//%2b/+}" | sed 's/%7e/~/g; s/%3a/:/g')"
  done
}
source_version() {
  printf '%s' "${versions[$1]}"
}

# Unpacks source package $1 version $2 under src/ and prints its folder.
fetch_source() {
  local dir="$deps/src/$1-$2"
  if [ ! -d "$dir" ]; then
    local tmp="$deps/src/.fetch-$1"
    rm -rf "$tmp" && mkdir -p "$tmp"
    (cd "$tmp" && apt-get source -qq "$1" >/dev/null 2>"$tmp.log") ||
      fail "$1: apt-get source failed (see $tmp.log)"
    local unpacked
    unpacked="$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -n1)"
    [ -n "$unpacked" ] || fail "$1: apt-get source unpacked nothing"
    mv "$unpacked" "$dir"
    rm -rf "$tmp" "$tmp.log"
  fi
  printf '%s' "$dir"
}

# A CMake project: source folder $1, prefix $2, then its options.
cmake_build() {
  local src="$1" prefix="$2"
  shift 2
  local build="$src/build-web"
  rm -rf "$build"
  emcmake cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@"
  cmake --build "$build" -j "$jobs"
  cmake --install "$build"
}

# Compiles the C files $3... of folder $1 into the static library $2 (no build system needed).
compile_lib() {
  local dir="$1" lib="$2"
  shift 2
  local objs=() f
  for f in "$@"; do
    # shellcheck disable=SC2086
    emcc $common_flags -c "$dir/$f" -o "$dir/${f%.*}.o" "${CFLAGS_EXTRA[@]}"
    objs+=("$dir/${f%.*}.o")
  done
  emar rcs "$lib" "${objs[@]}"
}

build_lua5.4() {
  local src="$1" prefix="$2"
  mkdir -p "$prefix/lib" "$prefix/include/lua5.4" "$prefix/lib/pkgconfig"
  local files=() f
  for f in "$src"/src/*.c; do
    case "$(basename "$f")" in lua.c | luac.c) ;; *) files+=("src/$(basename "$f")") ;; esac
  done
  # Debian's luaconf.h names the multiarch folder of its module search path from this header.
  echo '#define DEB_HOST_MULTIARCH "wasm32-emscripten"' >"$src/src/lua5.4-deb-multiarch.h"
  CFLAGS_EXTRA=(-DLUA_COMPAT_5_3 -DLUA_USE_POSIX)
  compile_lib "$src" "$prefix/lib/liblua5.4.a" "${files[@]}"
  cp "$src"/src/{lua.h,luaconf.h,lualib.h,lauxlib.h,lua.hpp,lua5.4-deb-multiarch.h} \
    "$prefix/include/lua5.4/"
  cat >"$prefix/lib/pkgconfig/lua5.4.pc" <<EOF
prefix=$prefix
Name: Lua
Description: Lua 5.4 for WebAssembly
Version: 5.4
Libs: -L\${prefix}/lib -llua5.4
Cflags: -I\${prefix}/include/lua5.4
EOF
}

build_libzstd() {
  cmake_build "$1/build/cmake" "$2" -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF \
    -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF
}

build_fmtlib() {
  cmake_build "$1" "$2" -DFMT_TEST=OFF -DFMT_DOC=OFF
}

build_pugixml() {
  cmake_build "$1" "$2" -DPUGIXML_BUILD_TESTS=OFF
}

build_sqlite3() {
  local src="$1" prefix="$2"
  # The source tree makes its single-file form with a native build (tclsh generates parts).
  local gen="$src/build-gen"
  mkdir -p "$gen"
  (cd "$gen" && ../configure --disable-tcl >/dev/null && make -j "$jobs" sqlite3.c >/dev/null) ||
    fail "sqlite3: generating sqlite3.c failed (needs tclsh)"
  mkdir -p "$prefix/lib" "$prefix/include" "$prefix/lib/pkgconfig"
  CFLAGS_EXTRA=(-DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_ENABLE_JSON1)
  compile_lib "$gen" "$prefix/lib/libsqlite3.a" sqlite3.c
  cp "$gen/sqlite3.h" "$gen/sqlite3ext.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$prefix
Name: SQLite
Description: SQLite for WebAssembly
Version: 3
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
EOF
}

build_simdjson() {
  local src="$1" prefix="$2"
  mkdir -p "$prefix/lib" "$prefix/include"
  CFLAGS_EXTRA=(-std=c++17 -DSIMDJSON_THREADS_ENABLED=0)
  compile_lib "$src/singleheader" "$prefix/lib/libsimdjson.a" simdjson.cpp
  cp "$src/singleheader/simdjson.h" "$prefix/include/"
}

build_openssl() {
  local src="$1" prefix="$2"
  (cd "$src" && rm -f Makefile &&
    CC=emcc AR=emar RANLIB=emranlib ./Configure linux-generic32 no-asm no-threads no-shared \
      no-dso no-engine no-sock no-tests no-afalgeng no-ui-console -pthread \
      --prefix="$prefix" --libdir=lib >/dev/null &&
    emmake make -j "$jobs" build_libs >/dev/null && emmake make install_dev >/dev/null)
}

build_box2d() {
  cmake_build "$1" "$2" -DBOX2D_BUILD_UNIT_TESTS=OFF -DBOX2D_BUILD_TESTBED=OFF \
    -DBOX2D_BUILD_DOCS=OFF
}

build_bullet() {
  cmake_build "$1" "$2" -DBUILD_BULLET2_DEMOS=OFF -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF \
    -DBUILD_EXTRAS=OFF -DBUILD_UNIT_TESTS=OFF -DBUILD_PYBULLET=OFF -DINSTALL_LIBS=ON \
    -DUSE_GRAPHICAL_BENCHMARK=OFF -DBUILD_ENET=OFF -DBUILD_CLSOCKET=OFF
  # Its install rules leave the static libraries out.
  mkdir -p "$2/lib"
  find "$1/build-web/src" -name '*.a' -exec cp {} "$2/lib/" \;
}

build_recastnavigation() {
  cmake_build "$1" "$2" -DRECASTNAVIGATION_DEMO=OFF -DRECASTNAVIGATION_TESTS=OFF \
    -DRECASTNAVIGATION_EXAMPLES=OFF
}

build_freetype() {
  cmake_build "$1" "$2" -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
    -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

build_harfbuzz() {
  # Fonts reach the shaper through FreeType (hb-ft): the FreeType built before it.
  local freetype="$deps/freetype-${versions[freetype]}"
  [ -d "$freetype" ] || fail "harfbuzz needs freetype: build it first"
  cmake_build "$1" "$2" -DHB_HAVE_FREETYPE=ON -DHB_HAVE_GLIB=OFF -DHB_HAVE_ICU=OFF \
    -DHB_BUILD_SUBSET=OFF -DHB_BUILD_UTILS=OFF -DCMAKE_FIND_ROOT_PATH="$freetype" \
    -DFREETYPE_INCLUDE_DIRS="$freetype/include/freetype2" \
    -DFREETYPE_LIBRARY="$freetype/lib/libfreetype.a"
}

build_fribidi() {
  local src="$1" prefix="$2"
  # Its config.sub predates WebAssembly: a 32-bit host name selects cross-compiling.
  (cd "$src" && emconfigure ./configure --host=i686-pc-linux-gnu --prefix="$prefix" \
    --disable-shared --enable-static \
    --disable-docs >/dev/null && emmake make -j "$jobs" -C lib install >/dev/null &&
    emmake make install-pkgconfigDATA >/dev/null)
}

build_libunibreak() {
  local src="$1" prefix="$2"
  (cd "$src" && { [ -x configure ] || ./autogen.sh >/dev/null; } &&
    emconfigure ./configure --host=wasm32-unknown-emscripten --prefix="$prefix" \
      --disable-shared --enable-static >/dev/null &&
    emmake make -j "$jobs" install >/dev/null)
}

build_kissfft() {
  cmake_build "$1" "$2" -DKISSFFT_TEST=OFF -DKISSFFT_TOOLS=OFF -DKISSFFT_STATIC=ON \
    -DKISSFFT_PKGCONFIG=ON -DKISSFFT_DATATYPE=float
}

build_pcre2() {
  cmake_build "$1" "$2" -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_JIT=OFF
}

# The header-only libraries: Debian's own headers (and CMake packages), copied into a prefix so
# the web build never searches the system's include folder.
headers_version() {
  dpkg-query -W -f='${Version}_' nlohmann-json3-dev libglm-dev libstb-dev 2>/dev/null |
    tr -c 'A-Za-z0-9.+~_' '_' | sed 's/_$//'
}
build_headers() {
  local prefix="$2"
  mkdir -p "$prefix/include"
  cp -r /usr/include/nlohmann /usr/include/glm "$prefix/include/"
  mkdir -p "$prefix/include/stb" && cp /usr/include/stb/*.h "$prefix/include/stb/"
  # The implementations of the stb headers the host uses, as Debian's libstb compiles them.
  mkdir -p "$prefix/lib" "$prefix/src"
  cat >"$prefix/src/stb.c" <<'EOF_STB'
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>
EOF_STB
  CFLAGS_EXTRA=(-I"$prefix/include/stb")
  compile_lib "$prefix/src" "$prefix/lib/libstb.a" stb.c
}

read_versions
want=("$@")
[ ${#want[@]} -gt 0 ] || want=("${all[@]}")
started=$(date +%s)
for pkg in "${want[@]}"; do
  declare -F "build_$pkg" >/dev/null || fail "unknown package '$pkg' (known: ${all[*]})"
  if [ "$pkg" = headers ]; then
    version="$(headers_version)"
  else
    version="$(source_version "$pkg")"
  fi
  prefix="$deps/$pkg-$version"
  # A prefix built by another recipe (this script's build steps or flags changed) is rebuilt.
  recipe="$( (declare -f "build_$pkg" cmake_build compile_lib; echo "$common_flags") | md5sum | cut -c1-16)"
  if [ -d "$prefix" ] && [ "$(cat "$prefix/.recipe" 2>/dev/null)" = "$recipe" ]; then
    echo "web deps: $pkg $version: cached"
    continue
  fi
  echo "web deps: $pkg $version: building"
  t0=$(date +%s)
  src=""
  [ "$pkg" = headers ] || src="$(fetch_source "$pkg" "$version")"
  rm -rf "$prefix.part"
  log="$deps/$pkg-$version.log"
  CFLAGS_EXTRA=()
  # errexit holds in the subshell only outside a condition, hence the explicit status.
  set +e
  (
    set -e
    build_"$pkg" "$src" "$prefix.part"
  ) >"$log" 2>&1
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    tail -n 20 "$log" >&2
    fail "$pkg $version: build failed (full log: $log)"
  fi
  # Prefix paths written into CMake and pkg-config files name the final folder (text files
  # only: a library keeps the paths compiled into it).
  { grep -rlIF "$prefix.part" "$prefix.part" 2>/dev/null || true; } | while read -r f; do
    sed -i "s|$prefix.part|$prefix|g" "$f"
  done
  echo "$recipe" >"$prefix.part/.recipe"
  rm -rf "$prefix"
  mv "$prefix.part" "$prefix"
  echo "web deps: $pkg $version: built in $(($(date +%s) - t0)) s"
done

# The list of current prefixes (every known package whose prefix exists, newest version).
{
  echo "# Written by scripts/web/build_deps.sh: the install prefixes of the web host's libraries."
  echo "set(CORVANE_WEB_DEP_PREFIXES"
  for pkg in "${all[@]}"; do
    if [ "$pkg" = headers ]; then v="$(headers_version)"; else v="$(source_version "$pkg")"; fi
    [ -d "$deps/$pkg-$v" ] && echo "  \"$deps/$pkg-$v\""
  done
  echo ")"
} >"$deps/web-deps.cmake"
echo "web deps: ready in $(($(date +%s) - started)) s ($deps)"
