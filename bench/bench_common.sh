# Shell pieces the comparison scripts under bench/ share; sourced, not run. The sourcing script sets `name`
# (its name in messages) first.
#
#   bench_setup TARGET       builds TARGET in $build, fails when ffmpeg or ffprobe is missing, and sets $work:
#                            BZ_BENCH_DIR, else a new temporary folder removed on exit
#   timed SOURCE LOG CMD...  the seconds CMD took as a fresh process, after the previous writes were flushed
#                            and SOURCE was read once (equally warm in the page cache for every side)
#   stats FILE [DECIMALS]    "median [lowest-highest]" of the numbers in FILE (1 decimal unless told)
#   ratio_stats A B          the same of A's numbers over B's, line by line (round by round)
#   rotated K WORDS...       the words rotated left by K (round K's order of the sides)
#   count_frames MOVIE       the frames ffprobe decodes from MOVIE's first video track

now() { date +%s.%N; }
fail() { echo "$name: $*" >&2; exit 1; }

bench_setup() {
  for tool in ffmpeg ffprobe; do
    command -v $tool >/dev/null || fail "$tool is needed"
  done
  cmake --build "$build" --target "$1" >/dev/null
  [ -x "$build/bench/$1" ] || fail "no $build/bench/$1"
  if [ -n "${BZ_BENCH_DIR:-}" ]; then
    work=$BZ_BENCH_DIR
    mkdir -p "$work"
  else
    work=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
    trap 'rm -rf "$work"' EXIT INT TERM
  fi
}

timed() {
  src=$1
  log=$2
  shift 2
  sync
  cat "$src" >/dev/null
  start=$(now)
  "$@" >"$log" 2>&1 || fail "failed: $* (see $log)"
  end=$(now)
  echo "$start $end" | awk '{ printf "%.4f\n", $2 - $1 }'
}

stats() {
  sort -n "$1" | awk -v d="${2:-1}" '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    f = "%." d "f"
    printf f " [" f "-" f "]", m, v[1], v[NR] }'
}

ratio_stats() {
  paste "$1" "$2" | awk '{ printf "%.4f\n", $1 / $2 }' >"$work/ratio"
  sort -n "$work/ratio" | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.2f [%.2f-%.2f]", m, v[1], v[NR] }'
}

rotated() {
  k=$1
  shift
  echo "$@" | awk -v k="$k" '{ for (i = 0; i < NF; ++i) printf "%s ", $(((i + k) % NF) + 1) }'
}

count_frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}
