#!/usr/bin/env bash
# Measures lzpack and lzunpack against the compressors people use, on real files; bench/report.py
# then writes RESULTS.md, results.csv and two plots (when gnuplot is there) from the measurements.
#
# Usage: bench/bench.sh [full|quick|smoke] [option]...
#   full   (make bench) the category files with the settings marked C in settings.txt, and the
#          large file with those marked L; installs the peers and builds the corpus if needed
#   quick  (make bench-quick) the first MiB of the first 3 files of a category (of a small-file
#          category, 40 files spread over it), once each, with the settings marked Q
#   smoke  the settings marked S over --corpus DIR; installs and downloads nothing, and skips
#          the peers that are not installed (the test suite runs it so the script cannot rot)
# Options:
#   --corpus DIR    a folder holding one folder of files per category (default: built)
#   --results DIR   where the results go (full: bench/results; others: under the work folder)
#   --bin DIR       where lzpack and lzunpack are (default: build/bin)
#   --work DIR      scratch space for compressed and restored files (default: bench/work)
#   --only REGEX    only the settings whose name matches (extended regular expression)
#   --runs N        runs of a setting that takes under a second, the median counting (default:
#                   3 in a full run, 1 otherwise)
#   --report-only   measure nothing: write the results again from the last run's measurements
#                   (for a run that was stopped before its end)
# Exits 1 if any round trip did not give back the original bytes.
set -eu
set -o pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
mode=full corpus='' results='' bin=$root/build/bin work=$here/work only='' runs= report_only=''
case "${1:-}" in full|quick|smoke) mode=$1; shift ;; esac
while [ $# -gt 0 ]; do
  case "$1" in
    --corpus) corpus=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --report-only) report_only=1; shift ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) echo "bench: unknown argument '$1' (see the top of $0)" >&2; exit 2 ;;
  esac
done

say() { echo "bench: $*" >&2; }
[ -n "$runs" ] || { if [ "$mode" = full ]; then runs=3; else runs=1; fi; }

command -v python3 >/dev/null || { say "python3 is missing (scripts/install-deps.sh bench)"; exit 2; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
scratch=$work/run-$mode
raw=$scratch/runs.tsv
meta=$scratch/meta.tsv
calibration=$scratch/calibration.tsv
results_dir() {
  [ -n "$results" ] || { if [ "$mode" = full ]; then results=$here/results; else results=$work/results-$mode; fi; }
  mkdir -p "$results"
  results=$(cd "$results" && pwd)
}

# A calibration beside the measurements (what decoding costs, as auto assumes and as measured) goes
# into the report; a run that has none reports as before.
report() {
  local extra=()
  [ -s "$calibration" ] && extra=("$calibration")
  python3 "$here/report.py" "$raw" "$meta" "$results" "${extra[@]}"
  say "results in $results (RESULTS.md, results.csv)"
}

# The last run's measurements written out again; a run that was stopped has no end figures.
if [ -n "$report_only" ]; then
  [ -s "$raw" ] && [ -s "$meta" ] || { say "no measurements in $scratch to report"; exit 2; }
  if ! grep -q '^minutes	' "$meta"; then
    started=$(awk -F'\t' '$1 == "started" { print $2 }' "$meta")
    printf 'load_after\t?\nminutes\t%s\n' $(( ($(stat -c %Y "$raw") - started + 59) / 60 )) >> "$meta"
  fi
  results_dir
  report
  exit 0
fi

[ -x "$bin/lzpack" ] && [ -x "$bin/lzunpack" ] || { say "lzpack and lzunpack are not built in $bin (make build)"; exit 2; }
LZPACK=$(cd "$bin" && pwd)/lzpack
LZUNPACK=$(dirname "$LZPACK")/lzunpack
export LZPACK LZUNPACK
rm -rf "$scratch"
mkdir -p "$scratch"

manifest=''
case "$mode" in
  full|quick)
    "$root/scripts/install-deps.sh" bench
    if [ -z "$corpus" ]; then
      if [ "$mode" = quick ]; then BENCH_LARGE_MIB=0 "$here/corpus.sh" "$here/corpus" >/dev/null
      else "$here/corpus.sh" "$here/corpus" >/dev/null; fi
      manifest=$here/corpus/MANIFEST.txt
      corpus=$here/corpus/sets
    fi ;;
  smoke)
    [ -n "$corpus" ] || { say "smoke needs --corpus DIR"; exit 2; } ;;
esac
[ -d "$corpus" ] || { say "no corpus at $corpus"; exit 2; }
corpus=$(cd "$corpus" && pwd)
results_dir

# A small-file category (named small-*) is measured for the cost of starting the programs on many
# files; report.py leaves it out of the total.
is_small() { [[ "$1" == small-* ]]; }

# Slices keep the quick run to a few minutes while still crossing every category: the first MiB of
# the first files of a category, and files spread over a small-file category.
quick_files=3 quick_small_files=40 quick_bytes=1048576
slice="each file cut to its first $((quick_bytes >> 20)) MiB, the first $quick_files files of a category, $quick_small_files spread over a small-file category"
if [ "$mode" = quick ]; then
  sliced=$scratch/corpus
  for dir in "$corpus"/*/; do
    category=$(basename "$dir")
    [ "$category" = large ] && continue
    mkdir -p "$sliced/$category"
    find "$dir" -maxdepth 1 -type f ! -name '.*' ! -name SOURCES | LC_ALL=C sort |
      if is_small "$category"; then
        awk -v keep="$quick_small_files" '{ f[NR] = $0 } END {
          for (i = 0; i < keep && i < NR; i++) print f[int(i * NR / (NR < keep ? NR : keep)) + 1] }'
      else head -n "$quick_files"; fi |
      while IFS= read -r f; do head -c "$quick_bytes" "$f" > "$sliced/$category/$(basename "$f")"; done
  done
  corpus=$sliced
fi

# Which settings run on a category: those marked with the mode's letter, and on the large file
# (in a full run only) those marked L.
mode_letter=$(case "$mode" in full) echo C ;; quick) echo Q ;; smoke) echo S ;; esac)
# The large file and, in a full run, the tarball run the settings of their own scopes: on them the
# sweeps of our single codecs would take most of the run and say little the categories do not.
scope_of() {
  case "$mode:$1" in
    *:large) echo L ;;
    full:tarball) echo T ;;
    *) echo "$mode_letter" ;;
  esac
}
wanted_scopes=$mode_letter
[ "$mode" = full ] && wanted_scopes+=LT

# The settings for this mode, as parallel arrays.
names=() scopes=() packs=() unpacks=()
trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; printf '%s' "${s%"${s##*[![:space:]]}"}"; }
first_program() {
  local words
  read -r -a words <<< "$1"
  [ "${words[0]}" = taskset ] && words=("${words[@]:3}")
  [ "${words[0]}" = cd ] && [ "${words[2]}" = '&&' ] && words=("${words[@]:3}")
  printf '%s' "${words[0]//\"/}"
}
while IFS='|' read -r name scope pack unpack; do
  case "$name" in ''|'#'*) continue ;; esac
  name=$(trim "$name") scope=$(trim "$scope")
  [ -n "$only" ] && ! [[ "$name" =~ $only ]] && continue
  [[ "$scope" == *["$wanted_scopes"]* ]] || continue
  program=$(first_program "$pack")
  case "$program" in
    '$LZPACK') ;;
    *) command -v "$program" >/dev/null || { say "skipping '$name': $program is not installed"; continue; } ;;
  esac
  names+=("$name") scopes+=("$scope") packs+=("$(trim "$pack")") unpacks+=("$(trim "$unpack")")
done < "$here/settings.txt"
[ ${#names[@]} -gt 0 ] || { say "no settings to run"; exit 2; }

# The categories, in a fixed order, then any others; the large file only in a full run.
categories=()
for category in prose source binaries structured table compressed tarball artwork small-files small-mixed; do
  [ -d "$corpus/$category" ] && categories+=("$category")
done
for dir in "$corpus"/*/; do
  [ -d "$dir" ] || continue
  category=$(basename "$dir")
  case " ${categories[*]} large " in *" $category "*) ;; *) categories+=("$category") ;; esac
done
[ "$mode" = full ] && [ -d "$corpus/large" ] && categories+=(large)
[ ${#categories[@]} -gt 0 ] || { say "no category folders in $corpus"; exit 2; }

# GNU time gives peak memory; without it (the test machine need not have it) bash's own timer
# still gives the times. The wall time is bash's clock in either case: GNU time counts it in
# hundredths of a second, a fifth of a 50 ms decompression.
gnu_time=''
[ -x /usr/bin/time ] && /usr/bin/time -f '%e' -o /dev/null true 2>/dev/null && gnu_time=/usr/bin/time
# The largest anonymous resident set (heap and stacks, not the mapped input and output, which the
# kernel drops and reads again at will) of any process below `top`, sampled every 0.2 s until `top`
# is gone, into `out` in KiB. Builtins only, but for the sleep: the sampling must not slow what it
# watches. For the large file, whose mapped input alone is 1 GiB of resident set.
anon_peak() {
  local top=$1 out=$2 peak=0 pid key value queue kids
  while [ -e "/proc/$top" ]; do
    queue=("$top")
    while [ ${#queue[@]} -gt 0 ]; do
      pid=${queue[0]}
      queue=("${queue[@]:1}")
      kids=()
      { read -ra kids < "/proc/$pid/task/$pid/children"; } 2>/dev/null || true
      queue+=("${kids[@]}")
      { while read -r key value _; do
          [ "$key" = RssAnon: ] && [ "$value" -gt "$peak" ] && peak=$value
        done < "/proc/$pid/status"; } 2>/dev/null || true
    done
    sleep 0.2
  done
  echo "$peak" > "$out"
}

# Times a command into `out`; with `sample_anon` set, also its anonymous peak into `out`.anon.
sample_anon=''
timed() {
  local out=$1 status=0 start wall job sampler
  shift
  start=$EPOCHREALTIME
  if [ -n "$gnu_time" ] && [ -n "$sample_anon" ] && [ -d /proc/self/task ]; then
    "$gnu_time" -f 'T %e %U %S %M' -o "$out" "$@" 2>>"$scratch/errors.log" &
    job=$!
    anon_peak "$job" "$out.anon" &
    sampler=$!
    wait "$job" || status=$?
    wait "$sampler" || true
  elif [ -n "$gnu_time" ]; then
    "$gnu_time" -f 'T %e %U %S %M' -o "$out" "$@" 2>>"$scratch/errors.log" || status=$?
  else
    local TIMEFORMAT='T %R %U %S -'
    { time "$@" 2>>"$scratch/errors.log"; } 2>"$out" || status=$?
  fi
  wall=$(awk -v start="$start" -v end="$EPOCHREALTIME" 'BEGIN { printf "%.4f", end - start }')
  sed -i "s/^T [^ ]*/T $wall/" "$out"
  return "$status"
}
times_of() { grep '^T ' "$1" | tail -n 1 | cut -d' ' -f2-; }
under_a_second() { [ -n "$1" ] && awk -v wall="${1%% *}" 'BEGIN { exit !(wall < 1) }'; }

# The columns are described at the top of report.py.
printf '%s\t' category_index category setting_index setting round repeat files original_bytes \
  compressed_bytes compress_wall_s compress_user_s compress_sys_s compress_peak_kib \
  decompress_wall_s decompress_user_s decompress_sys_s > "$raw"
printf '%s\t%s\n' decompress_peak_kib round_trip >> "$raw"
failures=0 last_compress_wall=''

# One compress and decompress of every file of a category with one setting, then the check that
# each file came back whole; appends a line to the runs file, and one per repeated decompression.
run_once() {
  local category_index=$1 setting=$2 round=$3 category=${categories[$1]}
  local job=$scratch/job files=$scratch/files-$1 i=0 f size comp_bytes ok=1 c d t repeats=()
  rm -rf "$job"
  mkdir -p "$job"
  : > "$job/pack.list"
  : > "$job/unpack.list"
  while IFS=$'\t' read -r size f; do
    i=$((i + 1))
    printf '%s\t%s\t%s\n' "$f" "$job/$i.cmp" "$size" >> "$job/pack.list"
    printf '%s\t%s\t%s\n' "$job/$i.cmp" "$job/$i.out" "$size" >> "$job/unpack.list"
  done < "$files"
  timed "$job/pack.time" bash "$here/each.sh" "${packs[$setting]}" "$job/pack.list" || ok=0
  timed "$job/unpack.time" bash "$here/each.sh" "${unpacks[$setting]}" "$job/unpack.list" || ok=0
  c=$(times_of "$job/pack.time") d=$(times_of "$job/unpack.time")
  if [ -n "$sample_anon" ] && [ -s "$job/pack.time.anon" ] && [ -s "$job/unpack.time.anon" ]; then
    printf 'anon_peak\t%s\t%s\t%s\t%s\n' "$category" "${names[$setting]}" "$(cat "$job/pack.time.anon")" \
      "$(cat "$job/unpack.time.anon")" >> "$meta"
  fi
  # A decompression under a second after a slower compression runs again at once, so that its
  # median counts without the compression running again. Each run writes new files, as the first
  # did: replacing the last run's output costs what the file system takes to drop it (ext4 first
  # writes out a file it is asked to empty), and tools differ in how they replace one.
  if [ "$round" -eq 1 ] && [ "$runs" -gt 1 ] && under_a_second "$d" && ! under_a_second "$c"; then
    for extra in $(seq 2 "$runs"); do
      cut -f2 "$job/unpack.list" | xargs -d '\n' rm -f --
      timed "$job/unpack.$extra.time" bash "$here/each.sh" "${unpacks[$setting]}" "$job/unpack.list" || ok=0
      t=$(times_of "$job/unpack.$extra.time")
      repeats+=("${t:-0 0 0 -}")
    done
  fi
  comp_bytes=$(cut -f2 "$job/pack.list" | xargs -d '\n' stat -c %s 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')
  i=0
  while IFS=$'\t' read -r size f; do
    i=$((i + 1))
    cmp -s -- "$f" "$job/$i.out" || ok=0
  done < "$files"
  [ -n "$c" ] || c='0 0 0 -'
  [ -n "$d" ] || d='0 0 0 -'
  last_compress_wall=${c%% *}
  if [ "$ok" -eq 0 ]; then
    failures=$((failures + 1))
    say "ROUND TRIP FAILED: ${names[$setting]} on $category"
  fi
  local repeat=1 line
  for line in "$c $d" "${repeats[@]/#/- - - - }"; do
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$category_index" "$category" "$setting" \
      "${names[$setting]}" "$round" "$repeat" "$(wc -l < "$files")" "$(cat "$scratch/bytes-$category_index")" \
      "$comp_bytes" "${line// /$'\t'}" "$ok" >> "$raw"
    repeat=$((repeat + 1))
  done
  rm -rf "$job"
}

# The peers' versions, for the report.
versions() {
  local program
  for program in zstd xz lz4 brotli bzip3 7zz pigz zpaq; do
    command -v "$program" >/dev/null || continue
    case "$program" in
      7zz) 7zz 2>/dev/null | grep -m1 '7-Zip' | cut -d: -f1 | sed 's/ *$//' ;;
      zpaq) { zpaq 2>&1 || true; } | head -n 1 | sed 's/ journaling archiver.*//' ;;
      *) "$program" --version 2>&1 | head -n 1 | tr -d '*' | sed 's/^ *//; s/ *$//' ;;
    esac
  done
  return 0
}
# What report.py needs besides the measurements, taken before measuring: a commit made while the run
# goes on must not be named as the one measured.
started=$(date +%s)
{
  printf 'mode\t%s\n' "$mode"
  printf 'date\t%s\n' "$(date -u '+%Y-%m-%d %H:%M UTC')"
  printf 'started\t%s\n' "$started"
  printf 'revision\t%s\n' "$(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown)"
  printf 'cores\t%s\n' "$(nproc 2>/dev/null || echo '?')"
  printf 'cpu\t%s\n' "$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)"
  printf 'memory\t%s\n' "$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo 2>/dev/null || true)"
  printf 'runs\t%s\n' "$runs"
  printf 'load_before\t%s\n' "$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')"
  printf 'manifest\t%s\n' "$manifest"
  printf 'corpus\t%s\n' "$corpus"
  [ "$mode" = quick ] && printf 'slice\t%s\n' "$slice"
  printf 'category\t%s\n' "${categories[@]}"
  versions | sed 's/^/tool\t/'
} > "$meta"

for ci in "${!categories[@]}"; do
  category=${categories[$ci]}
  find "$corpus/$category" -maxdepth 1 -type f ! -name '.*' ! -name SOURCES -printf '%s\t%p\n' |
    LC_ALL=C sort -t $'\t' -k2 > "$scratch/files-$ci"
  [ -s "$scratch/files-$ci" ] || { say "$category: no files; left out"; continue; }
  awk -F'\t' '{ s += $1 } END { print s + 0 }' "$scratch/files-$ci" > "$scratch/bytes-$ci"
  want=$(scope_of "$category")
  chosen=()
  for si in "${!names[@]}"; do [[ "${scopes[$si]}" == *"$want"* ]] && chosen+=("$si"); done
  [ ${#chosen[@]} -gt 0 ] || continue
  say "$category: $(wc -l < "$scratch/files-$ci") files, $(cat "$scratch/bytes-$ci") bytes, ${#chosen[@]} settings"
  # Each round goes through the settings in turn, from a different starting point per round and
  # category, so that a slow drift of the machine falls on all tools alike. Settings that run for
  # a second or more to compress are measured once (a quick decompression of theirs repeats at
  # once); faster ones get more rounds and report their median.
  declare -A again=()
  sample_anon=''
  [ "$category" = large ] && sample_anon=1
  for round in $(seq 1 "$runs"); do
    count=${#chosen[@]}
    start=$(((ci * 7 + round * 5) % count))
    for k in $(seq 0 $((count - 1))); do
      si=${chosen[$(((start + k) % count))]}
      [ "$round" -gt 1 ] && [ -z "${again[$si]:-}" ] && continue
      run_once "$ci" "$si" "$round"
      if [ "$round" -eq 1 ] && under_a_second "$last_compress_wall"; then again[$si]=1; fi
    done
  done
  unset again
done

# A full run measures again what decoding costs per method, on the first MiBs of every file of the
# categories that go into the total, for the report to set beside what auto's policy assumes.
if [ "$mode" = full ] && [ -x "$bin/decoding_calibration" ]; then
  say "calibrating what decoding costs"
  calibration_files=()
  for ci in "${!categories[@]}"; do
    category=${categories[$ci]}
    { is_small "$category" || [ "$category" = large ] || [ ! -s "$scratch/files-$ci" ]; } && continue
    while IFS=$'\t' read -r _ path; do calibration_files+=("$path"); done < "$scratch/files-$ci"
  done
  [ ${#calibration_files[@]} -eq 0 ] ||
    "$bin/decoding_calibration" 4 "${calibration_files[@]}" > "$calibration" 2>>"$scratch/errors.log" ||
    say "the calibration failed; its messages are in $scratch/errors.log"
fi
{
  printf 'load_after\t%s\n' "$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')"
  printf 'minutes\t%s\n' $(( ($(date +%s) - started + 59) / 60 ))
} >> "$meta"

report
if [ "$failures" -gt 0 ]; then
  say "$failures round trips failed; the programs' messages are in $scratch/errors.log"
  exit 1
fi
