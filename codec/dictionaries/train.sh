#!/usr/bin/env bash
# Trains the library's built-in dictionaries from Debian packages of pinned versions, and writes
# MANIFEST.txt beside them. Stored files depend on a dictionary's exact bytes, so the trained file
# is committed; this recipe makes it again, byte for byte, while the archive serves these versions
# (and with the zstd named in the manifest).
# Usage: codec/dictionaries/train.sh [work-dir]     (root, or the packages' .deb files cached in
#        work-dir/debs, by default build/dictionaries; needs zstd: scripts/install-deps.sh dictionary)
set -eu
set -o pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
work=${1:-$here/../../build/dictionaries}
mkdir -p "$work"
work=$(cd "$work" && pwd)

# Dictionary 1, text: documentation, configuration, scripts, markup and source, in packages of
# Debian main whose copyright files allow redistribution. None of them is a package the benchmark
# corpus is made of (bench/corpus.sh), nor one that a Debian system of the benchmark's kind has
# installed, nor one the held-out small set is made of: a dictionary that had seen the files it
# is measured on would flatter itself.
#   package=version                          licences (from its copyright file)
text_packages=(
  asciidoc-base=10.2.0-1                     # GPL-2+, Expat
  autoconf=2.71-3                            # GPL-3+ with Autoconf exception, permissive
  automake=1:1.16.5-1.3                      # GPL-2+, permissive
  autotools-dev=20220109.1                   # GPL-3+ with exception
  debian-policy=4.6.2.0                      # GPL-2+, BSD-3-clause
  docbook-xsl=1.79.2+dfsg-2                  # DocBook XSL licence (Expat-like)
  dovecot-core=1:2.3.19.1+dfsg1-2.1+deb12u7  # LGPL-2.1, MIT, BSD-3-clause
  exim4-config=4.96-15+deb12u12              # GPL-2+
  groff=1.22.4-10                            # GPL-3+
  libglib2.0-dev=2.74.6-2+deb12u9            # LGPL-2.1+
  libgtk-3-dev=3.24.38-2~deb12u3             # LGPL-2+
  libsdl2-dev=2.26.5+dfsg-1                  # zlib, BSD-3-clause
  lighttpd=1.4.69-1                          # BSD-3-clause
  m4=1.4.19-3                                # GPL-3+
  meson=1.0.1-5                              # Apache-2.0
  python3-babel=2.10.3-1                     # BSD-3-clause
  python3-docutils=0.19+dfsg-6               # BSD-2-clause, public domain
  python3-sphinx=5.3.0-4                     # BSD-2-clause
  python3-tornado=6.2.0-3+deb12u4            # Apache-2.0
  python3-twisted=22.4.0-4+deb12u1           # Expat
  qtbase5-dev=5.15.8+dfsg-11+deb12u3         # LGPL-3 or GPL-2
  texinfo=6.8-6+b1                           # GPL-3+
  zsh-common=5.9-4                           # Zsh licence (Expat-like), GPL-2
)
# Copies of files that a Debian system has installed (so that the benchmark's small files may
# hold them): left out, whatever the package.
excluded=(
  automake/usr/share/automake-1.16/install-sh
  libsdl2-dev/usr/include/KHR/khrplatform.h
  python3-sphinx/usr/share/doc/python3-sphinx/copyright
)
# Samples: text files of 100 bytes to 32 KiB (compressed manual pages and documents unpacked).
min_sample=100
max_sample=32768
text_dictionary_bytes=262144
text_dictionary_id=1

debs=$work/debs
unpacked=$work/unpacked
samples=$work/samples-text
mkdir -p "$debs" "$unpacked"

names=()
for entry in "${text_packages[@]}"; do
  pkg=${entry%%=*}
  version=${entry#*=}
  names+=("$pkg")
  if ! ls "$debs/${pkg}_${version//:/%3a}_"*.deb >/dev/null 2>&1; then
    (cd "$debs" && apt-get download -qq "$pkg=$version") || {
      echo "train: cannot download $pkg=$version (run apt-get update; is it still served?)" >&2; exit 1; }
  fi
  deb=$(ls "$debs/${pkg}_${version//:/%3a}_"*.deb | head -n 1)
  if [ ! -e "$unpacked/$pkg/.done" ]; then
    rm -rf "${unpacked:?}/$pkg"
    mkdir -p "$unpacked/$pkg"
    dpkg-deb -x "$deb" "$unpacked/$pkg"
    touch "$unpacked/$pkg/.done"
  fi
done

# Numbered in the order of their sorted paths, so that the trainer sees the same samples in the
# same order on every run.
rm -rf "$samples"
mkdir -p "$samples"
list=$work/samples-text.txt
: > "$list"
n=0
(cd "$unpacked" && find "${names[@]}" -type f -size +$((min_sample - 1))c -size -$((max_sample + 1))c ! -name .done | sort) |
  while IFS= read -r f; do
    for x in "${excluded[@]}"; do [ "$f" = "$x" ] && continue 2; done
    out=$samples/$(printf '%05d' $((n + 1)))
    case "$f" in
      *.gz) gzip -dc -- "$unpacked/$f" > "$out" 2>/dev/null || { rm -f "$out"; continue; } ;;
      *) cp -- "$unpacked/$f" "$out" ;;
    esac
    size=$(stat -c %s "$out")
    # grep -I takes a file holding a NUL byte for binary.
    if [ "$size" -lt "$min_sample" ] || [ "$size" -gt "$max_sample" ] || ! grep -Iq . "$out"; then
      rm -f "$out"
      continue
    fi
    n=$((n + 1))
    printf '%s\t%s\n' "$size" "$f" >> "$list"
  done

# fastcover, the trainer's default, on one thread: its result does not depend on the machine.
zstd -q -f --train -T1 --maxdict="$text_dictionary_bytes" --dictID="$text_dictionary_id" \
  -o "$here/text-1.zdict" -r "$samples"

{
  echo "Built-in dictionaries, made by train.sh; stored files depend on their exact bytes."
  echo
  echo "text-1.zdict: dictionary 1, $(stat -c %s "$here/text-1.zdict") bytes, SHA-256 $(sha256sum "$here/text-1.zdict" | cut -d' ' -f1)"
  echo "  trained by: $(zstd --version | sed 's/^\*\*\* //; s/ \*\*\*$//; s/, by .*//') (Debian $(dpkg-query -W -f='${Version}' zstd 2>/dev/null || echo '?')), zstd --train -T1 --maxdict=$text_dictionary_bytes --dictID=$text_dictionary_id"
  echo "  samples: $(wc -l < "$list") text files of $min_sample to $max_sample bytes, $(awk -F'\t' '{ s += $1 } END { print s }' "$list") bytes"
  echo
  echo "Packages (Debian main; package, version, SHA-256 of the .deb, licences):"
  for entry in "${text_packages[@]}"; do
    pkg=${entry%%=*}
    version=${entry#*=}
    deb=$(ls "$debs/${pkg}_${version//:/%3a}_"*.deb | head -n 1)
    licences=$(awk -v entry="  $entry " 'index($0, entry) == 1 { sub(/^[^#]*# /, ""); print; exit }' "$0")
    printf '  %-18s %-28s %s  %s\n' "$pkg" "$version" "$(sha256sum "$deb" | cut -d' ' -f1)" "$licences"
  done
  echo
  echo "Files (bytes, path in its package; manual pages and documents ending in .gz unpacked):"
  sed 's/^/  /' "$list"
} > "$here/MANIFEST.txt"
echo "train: $(wc -l < "$list") samples; wrote $here/text-1.zdict and MANIFEST.txt"
