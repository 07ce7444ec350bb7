#!/usr/bin/env bash
# Builds the few C files of 7-Zip that lzcodec uses, PPMd var.H with the 7z range coder, the BCJ2
# x86 filter and the plain x86 branch converter, into one static library from Debian's 7zip source
# package: Debian ships that code in no library of its own. `linux` builds it with the host's gcc,
# position-independent, to go inside liblzcodec.so; `windows` with the mingw-w64 toolchain, to go
# inside lzcodec.dll. Sources and results stay in the cache folder; a second run with the same
# script, compiler and source versions does nothing. Sources come through apt with a sources list
# of its own (lib/debian-source.sh).
# Usage: scripts/build-7zip.sh [linux|windows] [cache folder]   (default: linux, .cache/7zip/TARGET)
# Result: FOLDER/prefix/lib/lib7zip-c.a, with its headers in FOLDER/prefix/include/7zip.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-linux}
case "$target" in
  linux) cc=gcc ar=ar flags=(-O2 -fPIC) ;;
  windows) cc=x86_64-w64-mingw32-gcc-posix ar=x86_64-w64-mingw32-ar flags=(-O2) ;;
  *) echo "build-7zip: unknown target '$target' (linux or windows)" >&2; exit 2 ;;
esac
folder=${2:-$root/.cache/7zip/$target}
cache=$(mkdir -p "$folder" && cd "$folder" && pwd)
prefix=$cache/prefix
sources=$cache/src
# PPMd var.H and its 7z range coder, BCJ2's encoder and decoder, and the x86 branch converter
# (Bra86.c alone: Bra.c holds the other processors' converters): these need nothing else of
# 7-Zip's, and their headers only the common type and CPU headers.
c_files=(Ppmd7 Ppmd7Dec Ppmd7Enc Bcj2 Bcj2Enc Bra86)
headers=(Ppmd7.h Ppmd.h Bcj2.h Bra.h CpuArch.h 7zTypes.h)

log_tag=build-7zip
log() { echo "$log_tag: $*"; }
# shellcheck source=lib/debian-source.sh
. "$root/scripts/lib/debian-source.sh"

prepare_source_lists
fingerprint=$(build_fingerprint "$target" 7zip "$cc")
if built_with "$prefix" "$fingerprint"; then
  log "up to date in $prefix"
  exit 0
fi

rm -rf "$prefix" "$sources"
mkdir -p "$prefix/lib" "$prefix/include/7zip" "$sources/obj"
fetch_source_or_exit 7zip "$sources"
code=$unpacked/C

log "building PPMd, BCJ2 and the x86 branch converter for $target"
objects=()
for file in "${c_files[@]}"; do
  objects+=("$sources/obj/$file.o")
  if ! nice "$cc" "${flags[@]}" -c "$code/$file.c" -o "$sources/obj/$file.o" >>"$sources/build.log" 2>&1; then
    tail -n 40 "$sources/build.log" >&2
    echo "build-7zip: $file.c did not compile; the whole log is $sources/build.log" >&2
    exit 1
  fi
done
"$ar" rcs "$prefix/lib/lib7zip-c.a" "${objects[@]}"
for header in "${headers[@]}"; do
  install -m 644 "$code/$header" "$prefix/include/7zip/$header"
done

echo "$fingerprint" >"$prefix/.built"
log "done: $prefix"
