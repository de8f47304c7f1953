#!/usr/bin/env bash
# bench_scanpath [BASELINE_BIN_DIR]
# Makes a folder of thousands of small text and binary files, some archives and a few links,
# then scans it with zepscan at -j 1 and at one thread per processor, and prints files per
# second, MB per second and system calls per file (counted by strace at -j 1, over the whole
# folder and over its plain files alone; timings are the best of three runs), and the matcher's
# MB/s at 10, 1 000 and 100 000 records. With a baseline build's bin folder (or
# ZEP_BENCH_BASELINE), the same figures for it come first, measured in the same run.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
baseline=${1:-${ZEP_BENCH_BASELINE:-}}
work=$(mktemp -d "${TMPDIR:-/tmp}/zep-bench-scanpath-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work/corpus" <<'PY'
import os, random, sys, zipfile
root = sys.argv[1]
rng = random.Random(20261219)
words = "scan bases member archive device folder signature quarantine update monitor".split()
for d in range(40):
    folder = os.path.join(root, "docs%02d" % d, "sub%d" % (d % 4))
    os.makedirs(folder)
    for f in range(100):
        path = os.path.join(folder, "f%03d" % f)
        if f % 2:
            with open(path + ".txt", "w") as out:
                out.write(" ".join(rng.choice(words) for _ in range(rng.randint(20, 1500))))
        else:
            with open(path + ".bin", "wb") as out:
                out.write(rng.randbytes(rng.randint(64, 16384)))
for a in range(30):
    with zipfile.ZipFile(os.path.join(root, "pack%02d.zip" % a), "w", zipfile.ZIP_DEFLATED) as z:
        for m in range(20):
            z.writestr("m%02d.txt" % m, " ".join(rng.choice(words) for _ in range(300)))
for l in range(5):
    os.symlink("docs%02d" % l, os.path.join(root, "link%d" % l))
PY
files=$(find "$work/corpus" -type f | wc -l)
plain_files=$(find "$work"/corpus/docs* -type f | wc -l)
bytes=$(du -sb "$work/corpus" | cut -f1)
cpus=$(nproc)
echo "corpus: $files files, $((bytes / 1024 / 1024)) MB, 5 links; $cpus processors"

threads_option() {  # bin threads: a build from before -j scans on one thread
  if "$1/zepscan" --help 2>&1 | grep -q -- '-j N'; then echo "-j $2"; fi
}

run() {  # bin threads -> seconds, the best of three runs (a shared machine only adds time)
  local start end secs best="" i
  for i in 1 2 3; do
    start=$(date +%s.%N)
    # shellcheck disable=SC2046
    "$1/zepscan" --archives $(threads_option "$1" "$2") "$work/corpus" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    secs=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$secs < $best" | bc -l)" = 1 ]; then best=$secs; fi
  done
  echo "$best"
}

syscalls_per_file() {  # bin files zepscan-arguments... -> system calls per file at -j 1
  local bin=$1 count=$2 calls
  shift 2
  # shellcheck disable=SC2046
  strace -f -c -o "$work/strace.txt" "$bin/zepscan" $(threads_option "$bin" 1) "$@" >/dev/null 2>&1 || true
  calls=$(awk '/^------/ {n++; next} n == 2 {print $4; exit}' "$work/strace.txt")
  echo "scale=1; $calls / $count" | bc -l
}

figures() {  # label bin
  local label=$1 bin=$2 one t secs calls line
  # shellcheck disable=SC2046
  "$bin/zepscan" --archives $(threads_option "$bin" 1) "$work/corpus" >/dev/null 2>&1 || true  # warm the page cache
  one=$(run "$bin" 1)
  line=$(printf '%-9s -j 1: %7.0f files/s %6.1f MB/s' "$label" "$(echo "$files / $one" | bc -l)" \
    "$(echo "$bytes / 1048576 / $one" | bc -l)")
  for t in 2 4 8 "$cpus"; do
    secs=$(run "$bin" "$t")
    line+=$(printf ' | -j %d: %7.0f files/s (x%.2f)' "$t" "$(echo "$files / $secs" | bc -l)" "$(echo "$one / $secs" | bc -l)")
  done
  calls="-"
  plain="-"
  if command -v strace >/dev/null; then
    calls=$(syscalls_per_file "$bin" "$files" --archives "$work/corpus")
    # The plain files alone (the text and binary folders, no archive, no link).
    plain=$(syscalls_per_file "$bin" "$plain_files" "$work"/corpus/docs*)
  fi
  echo "$line | $calls syscalls/file, $plain per plain file"
  if [ -x "$bin/bench_engine" ]; then
    "$bin/bench_engine" --benchmark_filter='MatchBlockIndexed' 2>/dev/null |
      awk -v l="$label" '/BM_MatchBlockIndexed/ {sub(/.*\//, "", $1); for (i = 1; i <= NF; i++) if ($i ~ /bytes_per_second/) {split($i, v, "="); print "          matcher at " $1 " records: " v[2]}}'
  fi
}

[ -n "$baseline" ] && figures "baseline" "$baseline"
figures "this" "$here"
