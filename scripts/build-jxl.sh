#!/usr/bin/env bash
# Builds libjxl, the JPEG XL library of Debian's jpeg-xl source package, with the two libraries it
# needs from Debian's highway (libhwy, its SIMD layer) and lcms2 (its colour management) sources,
# into static libraries: Debian ships all three only as shared libraries, and lzcodec links every
# coding library into itself, so that a program loads one library of ours. libjxl is wanted for
# lossless JPEG recompression (a JPEG's coefficients coded again, with what rebuilds the same
# bytes), so it is built as the library alone: no tools, tests, benchmarks, documentation, image
# format plugins or bundled extras, with JPEG reconstruction on. Brotli, which libjxl codes its
# reconstruction data with, is not built here: on Linux it is Debian's libbrotli-dev, whose static
# libraries lzcodec links already; on Windows the windows-deps prefix's (scripts/build-windows-deps.sh
# first, LZPACK_WINDOWS_DEPS_PREFIX to use another one, as with cmake/mingw-w64.cmake).
# `linux` builds with the host's compilers, position-independent, to go inside liblzcodec.so;
# `windows` with the mingw-w64 toolchain, to go inside lzcodec.dll. Sources and results stay in the
# cache folder; a second run with the same script, compilers and source versions does nothing.
# Usage: scripts/build-jxl.sh [linux|windows] [cache folder]   (default: linux, .cache/jxl/TARGET)
# Result in FOLDER/prefix: lib/libjxl.a, lib/libhwy.a, lib/liblcms2.a (and libjxl_threads.a, which
# libjxl builds alongside), headers in include/jxl, include/hwy and include, pkg-config files in
# lib/pkgconfig. Code including jxl's headers defines JXL_STATIC_DEFINE, or on Windows the
# functions are taken for DLL imports.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-linux}
toolchain=$root/cmake/mingw-w64.cmake
case "$target" in
  linux) cc=gcc cxx=g++ cmake_target=() configure_target=(--with-pic) ;;
  windows) cc=x86_64-w64-mingw32-gcc-posix cxx=x86_64-w64-mingw32-g++-posix
    cmake_target=(--toolchain "$toolchain") configure_target=(--host=x86_64-w64-mingw32) ;;
  *) echo "build-jxl: unknown target '$target' (linux or windows)" >&2; exit 2 ;;
esac
folder=${2:-$root/.cache/jxl/$target}
cache=$(mkdir -p "$folder" && cd "$folder" && pwd)
prefix=$cache/prefix
sources=$cache/src
jobs=${JOBS:-2}
# Highway compiles every SIMD routine once per instruction set it may pick at run time; by default
# on x86-64 that is five times: plain C++, SSSE3, SSE4, AVX2 and AVX-512. SSSE3 without SSE4 is
# only found on processors from before 2008, and AVX-512 recompressed JPEGs no faster than AVX2
# when measured, so those two are left out: libjxl.a is a fifth smaller and builds in a sixth less
# time, and such processors take the next set down. Defined alike for libhwy, which chooses the
# set, and for libjxl, which uses it.
# Written with `+`, not `|`, so that it passes through the shell lines of the build unquoted.
simd_flags="-DHWY_DISABLED_TARGETS=HWY_SSSE3+HWY_AVX3+HWY_AVX3_DL"
# libjxl marks its API for export from the library it is built into, and on Windows that would
# export it from lzcodec.dll; the static define leaves the marks out.
jxl_flags="$simd_flags -DJXL_STATIC_DEFINE"

log_tag=build-jxl
log() { echo "$log_tag: $*"; }
# shellcheck source=lib/debian-source.sh
. "$root/scripts/lib/debian-source.sh"

if [ "$target" = windows ]; then
  brotli_prefix=${LZPACK_WINDOWS_DEPS_PREFIX:-$root/.cache/windows-deps/prefix}
  if [ ! -f "$brotli_prefix/lib/pkgconfig/libbrotlienc.pc" ]; then
    echo "build-jxl: no brotli in $brotli_prefix: run scripts/build-windows-deps.sh first" >&2
    exit 1
  fi
  export LZPACK_WINDOWS_DEPS_PREFIX=$brotli_prefix
else
  if ! pkg-config --exists libbrotlienc libbrotlidec; then
    echo "build-jxl: brotli's development files are missing (scripts/install-deps.sh build)" >&2
    exit 1
  fi
  # The prefix's own pkg-config files before the system's: a system libhwy.pc would tell libjxl
  # that highway is a shared library.
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}
fi

prepare_source_lists
fingerprint=$( (build_fingerprint "$target" jpeg-xl "$cxx"; source_versions_of highway; source_versions_of lcms2
  "$cc" --version | head -n 1; [ "$target" = linux ] || cat "$toolchain") | sha256sum | cut -d' ' -f1)
if built_with "$prefix" "$fingerprint"; then
  log "up to date in $prefix"
  exit 0
fi

rm -rf "$prefix" "$sources"
mkdir -p "$prefix" "$sources"
for package in highway lcms2 jpeg-xl; do
  fetch_source_or_exit "$package" "$sources"
done
source_dir() { find "$sources" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1; }

# Runs a step with its output in the library's log, shown only when the step fails.
logged() {
  local name=$1
  shift
  if ! "$@" >>"$sources/$name.log" 2>&1; then
    tail -n 40 "$sources/$name.log" >&2
    echo "build-jxl: $name failed; the whole log is $sources/$name.log" >&2
    exit 1
  fi
}

cmake_build() {
  local name=$1 dir=$2
  shift 2
  logged "$name" nice cmake -S "$dir" -B "$sources/build-$name" "${cmake_target[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_TESTING=OFF "$@"
  logged "$name" nice cmake --build "$sources/build-$name" -j "$jobs"
  logged "$name" cmake --install "$sources/build-$name"
}

log "building libhwy for $target"
cmake_build hwy "$(source_dir highway)" -DCMAKE_CXX_FLAGS="$simd_flags" -DHWY_FORCE_STATIC_LIBS=ON \
  -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_CONTRIB=OFF -DHWY_ENABLE_EXAMPLES=OFF
# Highway builds and installs its test helper library whatever the options say.
rm -rf "$prefix/lib/libhwy_test.a" "$prefix/lib/pkgconfig/libhwy-test.pc" "$prefix/include/hwy/tests"

log "building lcms2 for $target"
# The library and its headers alone: lcms2's programs would need libjpeg and libtiff.
mkdir -p "$sources/build-lcms2"
logged lcms2 sh -c 'cd "$1" && shift && exec nice "$@"' configure "$sources/build-lcms2" \
  "$(source_dir lcms2)/configure" --prefix="$prefix" --libdir="$prefix/lib" --enable-static --disable-shared \
  --without-jpeg --without-tiff --without-zlib CC="$cc" CFLAGS=-O2 "${configure_target[@]}"
logged lcms2 nice make -C "$sources/build-lcms2/src" -j "$jobs"
logged lcms2 make -C "$sources/build-lcms2/src" install
logged lcms2 make -C "$sources/build-lcms2/include" install
logged lcms2 make -C "$sources/build-lcms2" install-pkgconfigDATA
rm -f "$prefix/lib/liblcms2.la"

log "building libjxl for $target"
# Debian's source comes without the third-party copies libjxl would otherwise build itself, and
# its CMake finds highway and lcms2 by these paths, set so that no system copy or cross-build find
# root can come between; brotli it finds itself. lcms2 stands in for skcms, which Debian strips.
cmake_build jxl "$(source_dir jpeg-xl)" -DCMAKE_C_FLAGS="$jxl_flags" -DCMAKE_CXX_FLAGS="$jxl_flags" \
  -DHWY_INCLUDE_DIR="$prefix/include" -DHWY_LIBRARY="$prefix/lib/libhwy.a" \
  -DLCMS2_INCLUDE_DIR="$prefix/include" -DLCMS2_LIBRARY="$prefix/lib/liblcms2.a" \
  -DJPEGXL_FORCE_SYSTEM_HWY=ON -DJPEGXL_FORCE_SYSTEM_LCMS2=ON -DJPEGXL_FORCE_SYSTEM_BROTLI=ON \
  -DJPEGXL_ENABLE_TRANSCODE_JPEG=ON -DJPEGXL_ENABLE_SKCMS=OFF -DJPEGXL_BUNDLE_SKCMS=OFF \
  -DJPEGXL_ENABLE_TOOLS=OFF -DJPEGXL_ENABLE_DEVTOOLS=OFF -DJPEGXL_ENABLE_BENCHMARK=OFF \
  -DJPEGXL_ENABLE_EXAMPLES=OFF -DJPEGXL_ENABLE_FUZZERS=OFF -DJPEGXL_ENABLE_VIEWERS=OFF \
  -DJPEGXL_ENABLE_PLUGINS=OFF -DJPEGXL_ENABLE_JNI=OFF -DJPEGXL_ENABLE_DOXYGEN=OFF \
  -DJPEGXL_ENABLE_MANPAGES=OFF -DJPEGXL_ENABLE_SJPEG=OFF -DJPEGXL_ENABLE_OPENEXR=OFF \
  -DJPEGXL_BUNDLE_LIBPNG=OFF -DJPEGXL_ENABLE_TCMALLOC=OFF -DJPEGXL_ENABLE_PROFILER=OFF \
  -DJPEGXL_ENABLE_COVERAGE=OFF -DJPEGXL_STATIC=OFF -DJPEGXL_WARNINGS_AS_ERRORS=OFF
# The decoder-only archive repeats objects of libjxl.a; linking both would only confuse.
rm -f "$prefix/lib/libjxl_dec.a"

echo "$fingerprint" >"$prefix/.built"
log "done: $prefix"
