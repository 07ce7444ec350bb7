#!/usr/bin/env bash
# Builds the coding libraries lzcodec.dll links in (zstd, liblzma, lz4, brotli, bzip3, xxhash, zlib)
# as static 64-bit Windows libraries, from Debian's own source packages, with the mingw-w64
# toolchain. Debian packages none of them for mingw. Sources and results stay in the cache folder; a
# second run with the same script and the same source versions does nothing. Where the archive
# serves no bzip3 source, the others are built all the same and the prefix has no bzip3.pc: the
# Windows build then goes without bzip3 (LZPACK_WITH_BZIP3=OFF). 7-Zip's PPMd, BCJ2 and x86 branch
# converter code comes from scripts/build-7zip.sh, into the cache folder's 7zip/prefix, and libzpaq
# from scripts/build-zpaq.sh, into its zpaq/prefix.
# Usage: scripts/build-windows-deps.sh [cache folder]   (default: .cache/windows-deps)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cache=$(mkdir -p "${1:-$root/.cache/windows-deps}" && cd "${1:-$root/.cache/windows-deps}" && pwd)
prefix=$cache/prefix
sources=$cache/src
jobs=${JOBS:-2}
host=x86_64-w64-mingw32
toolchain=$root/cmake/mingw-w64.cmake
packages=(libzstd xz-utils lz4 brotli bzip3 xxhash zlib)

log_tag=build-windows-deps
log() { echo "$log_tag: $*"; }
# shellcheck source=lib/debian-source.sh
. "$root/scripts/lib/debian-source.sh"

source_versions() {
  for package in "${packages[@]}"; do
    printf '%s %s\n' "$package" "$(source_versions_of "$package" | head -n 1)"
  done
}

prepare_source_lists
# 7-Zip's PPMd, BCJ2 and x86 branch converter code, in a prefix of its own that the script keeps up to date by itself.
"$root/scripts/build-7zip.sh" windows "$cache/7zip"
# libzpaq likewise.
"$root/scripts/build-zpaq.sh" windows "$cache/zpaq"
fingerprint=$( (source_versions; cat "$0" "$root/scripts/lib/debian-source.sh" "$toolchain") | sha256sum | cut -d' ' -f1)
if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$fingerprint" ]; then
  log "up to date in $prefix"
  exit 0
fi

rm -rf "$prefix" "$sources"
mkdir -p "$prefix" "$sources"
cd "$sources"

source_dir() { find "$sources" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1; }

# Runs a step with its output in the package's log, shown only when the step fails.
logged() {
  local name=$1
  shift
  if ! "$@" >>"$sources/$name.log" 2>&1; then
    tail -n 40 "$sources/$name.log" >&2
    echo "build-windows-deps: $name failed; the whole log is $sources/$name.log" >&2
    exit 1
  fi
}

cmake_build() {
  local name=$1 dir=$2
  shift 2
  logged "$name" nice cmake -S "$dir" -B "$sources/build-$name" --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  logged "$name" nice cmake --build "$sources/build-$name" -j "$jobs"
  logged "$name" cmake --install "$sources/build-$name"
}

autotools_build() {
  local name=$1 dir=$2
  shift 2
  logged "$name" sh -c 'cd "$1" && shift && exec nice ./configure "$@"' configure "$dir" --host=$host \
    --prefix="$prefix" --enable-static --disable-shared CC=$host-gcc-posix "$@"
  logged "$name" nice make -C "$dir" -j "$jobs"
  logged "$name" make -C "$dir" install
}

with_bzip3=1
for package in "${packages[@]}"; do
  fetch_source "$package" "$sources" && continue
  if [ "$package" = bzip3 ]; then
    echo "build-windows-deps: the archive serves no bzip3 source; building without bzip3" >&2
    with_bzip3=0
  else
    echo "build-windows-deps: no source of $package could be fetched" >&2
    exit 1
  fi
done

log "building zstd"
cmake_build zstd "$(source_dir libzstd)/build/cmake" -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF \
  -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF

log "building liblzma"
autotools_build lzma "$(source_dir xz-utils)" --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
  --disable-lzma-links --disable-scripts --disable-doc --disable-nls
# lzma.h declares its functions as DLL imports unless told the library is static.
sed -i 's/^Cflags: .*/& -DLZMA_API_STATIC/' "$prefix/lib/pkgconfig/liblzma.pc"

log "building lz4"
cmake_build lz4 "$(source_dir lz4)/build/cmake" -DLZ4_BUILD_CLI=OFF -DLZ4_BUILD_LEGACY_LZ4C=OFF \
  -DBUILD_STATIC_LIBS=ON

log "building brotli"
cmake_build brotli "$(source_dir brotli)" -DBROTLI_DISABLE_TESTS=ON
# brotli always builds DLLs too, and names its static libraries apart; its .pc files name the
# plain ones, so the static ones take their place.
for lib in common dec enc; do
  rm -f "$prefix/bin/libbrotli$lib.dll" "$prefix/lib/libbrotli$lib.dll.a"
  mv "$prefix/lib/libbrotli$lib-static.a" "$prefix/lib/libbrotli$lib.a"
done

if [ "$with_bzip3" = 1 ]; then
  log "building bzip3"
  autotools_build bzip3 "$(source_dir bzip3)"
fi

log "building xxhash"
cmake_build xxhash "$(source_dir xxhash)/cmake_unofficial" -DXXHASH_BUILD_XXHSUM=OFF
# Debian's libxxhash.pc names /usr as its prefix whatever the build's, and pkg-config drops that as
# a system folder, so that the header would not be found: the prefix's own takes its place.
sed -i "s|^prefix=.*|prefix=$prefix|" "$prefix/lib/pkgconfig/libxxhash.pc"

log "building zlib"
# Debian's zlib source has no makefile for mingw; zlib's own configure cross-builds when CHOST
# names the host, and with --static makes and installs the static library, its headers and its
# pkg-config file alone.
zlib_dir=$(source_dir zlib)
logged zlib sh -c 'cd "$1" && CHOST=$2 CC=$2-gcc-posix exec nice ./configure --static --prefix="$3"' configure \
  "$zlib_dir" "$host" "$prefix"
logged zlib nice make -C "$zlib_dir" -j "$jobs" libz.a
logged zlib make -C "$zlib_dir" install

echo "$fingerprint" >"$prefix/.built"
log "done: $prefix"
