#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) under a prefix of its own and checks that the
# installed programs stand on their own: their run path is relative to themselves, the codec
# library they load is the installed copy, and they compress and restore a file, called by name
# through PATH, while the build tree is hidden from them; and a JPEG file, which max keeps as JPEG
# XL through the library that holds libjxl, loaded from beside the codec library.
# Usage: install_test.sh BUILD_DIR SAMPLE_FILE BINDIR LIBDIR MANDIR INCLUDEDIR JPEG_FILE
#        (BINDIR to INCLUDEDIR relative to the prefix, as the build configured them)
set -eu

fail() {
  echo "FAIL: $*"
  exit 1
}

# Compresses and restores WORK/sample.txt with the programs in BIN_DIR and checks their exact
# output, their exit statuses and the restored bytes.
round_trip() {
  local -r bin_dir=$1 work=$2
  cd "$work"
  export PATH="$bin_dir:/usr/bin:/bin"
  unset LD_LIBRARY_PATH
  local out
  out=$(lzpack) || fail "the listing exited with $?"
  local -r listing=$(printf '%s\n%s\n%s' \
    'codec# = 0:none 1:lz4 2:zstd 3:brotli 4:lzma 5:bzip3 6:lzma-x86 7:auto 8:ppmd 9:lzma-bcj2 10:max ' \
    'level# = 0:fastest 1:faster 2:fast 3:quick 4:balanced 5:normal 6:good 7:strong 8:stronger 9:strongest ' \
    'Usage: lzpack input output codec# level#')
  [ "$out" = "$listing" ] || fail "lzpack listed:"$'\n'"$out"

  local -r size=$(wc -c <sample.txt)
  out=$(lzpack sample.txt sample.lzp) || fail "lzpack exited with $?"
  local -r payload=$(($(wc -c <sample.lzp) - 8))
  [ "$out" = "len=$size sample.txt sample.lzp 7 9"$'\n'"r=$payload" ] || fail "lzpack printed:"$'\n'"$out"
  out=$(lzunpack sample.lzp restored.txt) || fail "lzunpack exited with $?"
  [ "$out" = "clen=$payload dlen=$size <sample.lzp> <restored.txt>"$'\n'"r=$size" ] ||
    fail "lzunpack printed:"$'\n'"$out"
  cmp sample.txt restored.txt || fail "the restored file differs from the original"
}

# Max keeps WORK/photo.jpg as JPEG XL (method 16, the compact payload's first byte D0) and restores
# it. Without the library that holds libjxl (JXL_LIBRARY, moved away for a while) a payload that
# holds a JPEG XL record is refused, status 1 and no output, and max keeps the JPEG file as it is.
jpeg_round_trip() {
  local -r bin_dir=$1 work=$2 jxl_library=$3
  cd "$work"
  export PATH="$bin_dir:/usr/bin:/bin"
  unset LD_LIBRARY_PATH
  lzpack photo.jpg photo.lzp 10 9 >/dev/null || fail "lzpack exited with $? on a JPEG file"
  [ "$(od -An -tx1 -j8 -N1 photo.lzp | tr -d ' ')" = d0 ] || fail "max did not keep the JPEG file as JPEG XL"
  lzunpack photo.lzp photo.out >/dev/null || fail "lzunpack exited with $? on a JPEG XL record"
  cmp photo.jpg photo.out || fail "the restored JPEG file differs from the original"

  mv "$jxl_library" "$jxl_library.away"
  local status=0
  lzunpack photo.lzp refused.jpg >/dev/null || status=$?
  [ "$status" = 1 ] || fail "without libjxl's library lzunpack exited with $status on a JPEG XL record"
  [ ! -e refused.jpg ] || fail "without libjxl's library lzunpack left an output"
  lzpack photo.jpg kept.lzp 10 9 >/dev/null && lzunpack kept.lzp kept.jpg >/dev/null && cmp photo.jpg kept.jpg ||
    fail "without libjxl's library max did not round-trip a JPEG file"
  mv "$jxl_library.away" "$jxl_library"
}

if [ "${1:-}" = --hidden ]; then
  # Inside a mount namespace of its own, so the empty folder laid over the build tree is seen by
  # this run only, whatever else runs beside it.
  mount -t tmpfs -o ro tmpfs "$2" || fail "could not lay an empty folder over $2"
  [ -z "$(ls -A "$2")" ] || fail "the build tree is still visible"
  round_trip "$3" "$4"
  jpeg_round_trip "$3" "$4" "$5"
  exit 0
fi

build=$(cd "$1" && pwd -P)
sample=$2
bindir=$3 libdir=$4 mandir=$5 includedir=$6 jpeg=$7
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
case "$tmp/" in "$build"/*) fail "the temporary folder $tmp lies inside the build tree" ;; esac

stage=$tmp/stage
root=$stage/opt/lzpack
DESTDIR=$stage cmake --install "$build" --prefix /opt/lzpack >"$tmp/install.log" ||
  fail "cmake --install failed:"$'\n'"$(cat "$tmp/install.log")"
jxl_library=$root/$libdir/liblzcodec-jpeg.so.1
for file in "$bindir/lzpack" "$bindir/lzunpack" "$libdir/liblzcodec.so.1" "$libdir/liblzcodec-jpeg.so.1" \
            "$mandir/man1/lzpack.1" "$mandir/man1/lzunpack.1" "$includedir/lzcodec.h"; do
  [ -f "$root/$file" ] || fail "$file was not installed"
done

for program in lzpack lzunpack; do
  binary=$root/$bindir/$program
  run_path=$(readelf -d "$binary" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
  [ -n "$run_path" ] || fail "$program has no run path"
  IFS=: read -r -a entries <<<"$run_path"
  for entry in "${entries[@]}"; do
    case "$entry" in
      '$ORIGIN' | '$ORIGIN'/*) ;;
      *) fail "$program's run path $run_path reaches outside the installed tree" ;;
    esac
  done
  loaded=$(env -u LD_LIBRARY_PATH ldd "$binary" | awk '$1 == "liblzcodec.so.1" { print $3 }')
  [ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$(realpath "$root/$libdir/liblzcodec.so.1")" ] ||
    fail "$program loads the codec library from '$loaded', not from the installed tree"
done

mkdir "$tmp/work"
cp "$sample" "$tmp/work/sample.txt"
cp "$jpeg" "$tmp/work/photo.jpg"
if unshare -m -- mount -t tmpfs tmpfs "$tmp/work" 2>/dev/null; then
  unshare -m -- bash "$0" --hidden "$build" "$root/$bindir" "$tmp/work" "$jxl_library"
else
  echo "note: no mount namespace here, so the build tree stays visible; the installed programs run"
  echo "      with it on no path, and their run path and loaded library were checked above"
  (round_trip "$root/$bindir" "$tmp/work")
  (jpeg_round_trip "$root/$bindir" "$tmp/work" "$jxl_library")
fi
echo "ok: installed under $root and round-tripped a file and a JPEG file"
