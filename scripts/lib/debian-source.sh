# Fetching Debian source packages with apt-get source, for the scripts that build coding libraries
# from them. Sourced, not run: the caller sets `root` to the checkout and `log_tag` to its own name,
# which starts each message.
#
# apt-get source needs deb-src entries, which a machine often lacks. Rather than add any to the
# system's sources, apt is given a configuration of its own for these calls: the Debian archive
# entries already in use, repeated for sources, in a list under the cache folder, with package
# lists of its own beside it. Nothing outside the cache folder changes, and no root is needed.

own_apt_dir=${LZPACK_APT_DIR:-$root/.cache/apt-sources}
own_apt_options=(-o "Dir::Etc::SourceList=$own_apt_dir/sources.list"
                 -o "Dir::Etc::SourceParts=$own_apt_dir/sources.list.d"
                 -o "Dir::State::Lists=$own_apt_dir/lists" -o "Dir::Cache=$own_apt_dir/cache"
                 -o "APT::Sandbox::User=root")

# Brings the source lists of our own configuration up to date.
update_source_lists() {
  apt-get "${own_apt_options[@]}" update -qq >"$own_apt_dir/update.log" 2>&1 || {
    tail -n 20 "$own_apt_dir/update.log" >&2
    echo "$log_tag: the Debian archive's source lists could not be fetched" >&2
    exit 1
  }
}

# Writes our own sources list, the system's Debian archive entries as deb-src, and fetches its
# lists the first time.
prepare_source_lists() {
  mkdir -p "$own_apt_dir/sources.list.d" "$own_apt_dir/lists/partial" "$own_apt_dir/cache"
  local file stanzas=$own_apt_dir/sources.list.d/debian.sources
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -e "$file" ] && grep -q '^URIs:.*debian' "$file" && grep -qE '^Types:( [^ ]+)* deb( |$)' "$file" &&
      { sed 's/^Types: .*$/Types: deb-src/' "$file"; echo; }
  done >"$stanzas.new"
  grep -sE '^deb .*debian' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$own_apt_dir/sources.list.new" || true
  if [ ! -s "$stanzas.new" ] && [ ! -s "$own_apt_dir/sources.list.new" ]; then
    echo "$log_tag: apt uses no Debian archive to take sources from" >&2
    exit 1
  fi
  mv "$stanzas.new" "$stanzas"
  mv "$own_apt_dir/sources.list.new" "$own_apt_dir/sources.list"
  compgen -G "$own_apt_dir/lists/*Sources*" >/dev/null || update_source_lists
}

# The source versions the archive lists for a package, newest first.
source_versions_of() {
  apt-cache "${own_apt_options[@]}" showsrc --only-source "$1" | sed -n 's/^Version: //p' | sort -rV
}

# Unpacks the newest source version of a package into a folder, with apt-get's output in
# fetch-PACKAGE.log there. An archive may list a version whose files it no longer serves (a
# security update, say), and then the one before it is taken; when it serves none of the versions
# our lists name, the lists are brought up to date and the newest tried again.
fetch_source() {
  local package=$1 folder=$2 version attempt
  for attempt in listed updated; do
    [ "$attempt" = updated ] && update_source_lists
    for version in $(source_versions_of "$package"); do
      if (cd "$folder" && apt-get "${own_apt_options[@]}" source -qq --only-source "$package=$version") \
        >"$folder/fetch-$package.log" 2>&1; then
        echo "$log_tag: fetched $package $version"
        return 0
      fi
    done
  done
  return 1
}

# Unpacks the newest source of a package into a folder, or ends the script with apt-get's last
# words; sets `unpacked` to the folder the source unpacked into.
fetch_source_or_exit() {
  local package=$1 folder=$2
  if ! fetch_source "$package" "$folder"; then
    tail -n 20 "$folder/fetch-$package.log" >&2 || true
    echo "$log_tag: no source of $package could be fetched" >&2
    exit 1
  fi
  unpacked=$(find "$folder" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
}

# What a static library built from a package's source depends on, as one hash: the target, the
# source versions the archive lists, the compiler, the calling script and this file.
build_fingerprint() {
  local target=$1 package=$2 compiler=$3
  (echo "$target"; source_versions_of "$package"; "$compiler" --version | head -n 1; cat "$0" "$root/scripts/lib/debian-source.sh") |
    sha256sum | cut -d' ' -f1
}

# Whether a prefix already holds what a build with this fingerprint makes.
built_with() { [ -f "$1/.built" ] && [ "$(cat "$1/.built")" = "$2" ]; }
