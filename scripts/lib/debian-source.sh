# Fetching Debian source packages with apt-get source, for the scripts that build coding libraries
# from them. Sourced, not run: the caller sets `log_tag` to its own name, which starts each message.

# apt-get source needs deb-src entries. Where there are none, the Debian archive entries already in
# use are repeated for sources, in a file of our own. Only this step needs root.
ensure_deb_src() {
  if grep -rqsE '^(deb-src |Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "$log_tag: apt has no deb-src entries; add some for the Debian archive as root" >&2
    exit 1
  fi
  echo "$log_tag: adding deb-src entries for the Debian archive"
  local stanzas lines
  stanzas=$(mktemp) lines=$(mktemp)
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -e "$file" ] && grep -q '^URIs:.*debian' "$file" && { sed 's/^Types: deb$/Types: deb-src/' "$file"; echo; }
  done >"$stanzas"
  grep -sE '^deb .*debian' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$lines" || true
  if [ -s "$stanzas" ]; then
    install -m 644 "$stanzas" /etc/apt/sources.list.d/lzpack-deb-src.sources
  fi
  if [ -s "$lines" ]; then
    install -m 644 "$lines" /etc/apt/sources.list.d/lzpack-deb-src.list
  fi
  rm -f "$stanzas" "$lines"
  apt-get update -qq
}

# The source versions the archive lists for a package, newest first.
source_versions_of() {
  apt-cache showsrc --only-source "$1" | sed -n 's/^Version: //p' | sort -rV
}

# Unpacks the newest source version of a package into a folder, with apt-get's output in
# fetch-PACKAGE.log there. An archive may list a version whose files it no longer serves (a
# security update, say), and then the one before it is taken.
fetch_source() {
  local package=$1 folder=$2 version
  for version in $(source_versions_of "$package"); do
    if (cd "$folder" && apt-get source -qq --only-source "$package=$version") >"$folder/fetch-$package.log" 2>&1; then
      echo "$log_tag: fetched $package $version"
      return 0
    fi
  done
  return 1
}
