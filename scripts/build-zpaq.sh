#!/usr/bin/env bash
# Builds libzpaq, the context-mixing coder of Debian's zpaq source package, into a static library:
# Debian ships libzpaq in no library package of its own. `linux` builds it with the host's g++,
# position-independent, to go inside liblzcodec.so; `windows` with the mingw-w64 toolchain, to go
# inside lzcodec.dll. Built without libzpaq's JIT (NOJIT): the JIT writes x86 code into memory that
# it then runs, which hardened systems refuse and the sanitizers cannot see into, and on our models
# it decodes only about a quarter faster. Built with NDEBUG: its asserts check the library's own
# invariants on every bit coded. Its tables come from calloc, renamed in its object to
# lzcodec_zpaq_calloc, which the codec library defines to place them for random access: they are
# hundreds of MiB, reached at random for every bit. Sources and results stay in the cache folder; a second run with
# the same script, compiler and source version does nothing.
# Usage: scripts/build-zpaq.sh [linux|windows] [cache folder]   (default: linux, .cache/zpaq/TARGET)
# Result: FOLDER/prefix/lib/libzpaq.a, with its header in FOLDER/prefix/include/zpaq.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-linux}
case "$target" in
  linux) cxx=g++ ar=ar nm=nm objcopy=objcopy flags=(-O2 -fPIC) ;;
  windows) cxx=x86_64-w64-mingw32-g++-posix ar=x86_64-w64-mingw32-ar nm=x86_64-w64-mingw32-nm
    objcopy=x86_64-w64-mingw32-objcopy flags=(-O2) ;;
  *) echo "build-zpaq: unknown target '$target' (linux or windows)" >&2; exit 2 ;;
esac
folder=${2:-$root/.cache/zpaq/$target}
cache=$(mkdir -p "$folder" && cd "$folder" && pwd)
prefix=$cache/prefix
sources=$cache/src

log_tag=build-zpaq
log() { echo "$log_tag: $*"; }
# shellcheck source=lib/debian-source.sh
. "$root/scripts/lib/debian-source.sh"

prepare_source_lists
fingerprint=$(build_fingerprint "$target" zpaq "$cxx")
if built_with "$prefix" "$fingerprint"; then
  log "up to date in $prefix"
  exit 0
fi

rm -rf "$prefix" "$sources"
mkdir -p "$prefix/lib" "$prefix/include/zpaq" "$sources"
fetch_source_or_exit zpaq "$sources"
code=$unpacked

log "building libzpaq for $target"
if ! nice "$cxx" "${flags[@]}" -DNOJIT -DNDEBUG -c "$code/libzpaq.cpp" -o "$sources/libzpaq.o" >"$sources/build.log" 2>&1; then
  tail -n 40 "$sources/build.log" >&2
  echo "build-zpaq: libzpaq.cpp did not compile; the whole log is $sources/build.log" >&2
  exit 1
fi
"$objcopy" --redefine-sym calloc=lzcodec_zpaq_calloc "$sources/libzpaq.o"
if ! "$nm" "$sources/libzpaq.o" | grep -q ' U lzcodec_zpaq_calloc$'; then
  echo "build-zpaq: libzpaq.o no longer allocates through calloc; see this script's head" >&2
  exit 1
fi
"$ar" rcs "$prefix/lib/libzpaq.a" "$sources/libzpaq.o"
install -m 644 "$code/libzpaq.h" "$prefix/include/zpaq/libzpaq.h"

echo "$fingerprint" >"$prefix/.built"
log "done: $prefix"
