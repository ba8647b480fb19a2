#!/usr/bin/env bash
# Cold start to first frame: launches ks_chat N times (default 10) under a virtual X
# display with KS_STARTUP_PROBE=quit, and prints, per run, the time from launch to the main
# window's first frame and to the first screen's first frame, then the medians. Each run
# ends through the orderly quit, whose exit code is shown. Beside each run, the baseline
# (bench/startup_baseline: a bare Qt Widgets program showing an empty QMainWindow) is timed
# the same way, and the ratio of the medians is printed. A run that does not end within
# 60 s is stopped and reported.
# Usage: bench/startup_probe.sh [build-dir] [runs]   (Release build with -DKS_BUILD_BENCH=ON)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
RUNS="${2:-10}"
APP="$BUILD/src/host/ks_chat"
BASE="$BUILD/bench/startup_baseline"

if [ -z "${KS_PROBE_INNER:-}" ]; then
  log="$(mktemp)"
  "$BUILD/tools/backend-standin/ks_backend_standin" --port 0 >"$log" 2>&1 &
  standin=$!
  trap 'kill $standin 2>/dev/null || true; rm -f "$log"' EXIT
  url=""
  for _ in $(seq 1 50); do
    url="$(sed -n 's/^Backend stand-in listening on //p' "$log")"
    [ -n "$url" ] && break
    sleep 0.1
  done
  KS_BASE_URL="$url" KS_PROBE_INNER=1 xvfb-run -a -s "-screen 0 1400x900x24" "$0" "$BUILD" "$RUNS"
  exit
fi

# The time from launch to a line "startup-probe <what> <ms>" on standard error, or -1.
since() { local v; v=$(sed -n "s/^startup-probe $1 //p" "$2" | head -1); [ -n "$v" ] && echo $(( v - $3 )) || echo -1; }

windows=()
screens=()
bases=()
for i in $(seq 1 "$RUNS"); do
  out="$(mktemp)"
  t0=$(date +%s%3N)
  timeout 60 "$BASE" 2>"$out" >/dev/null || true
  b=$(since window-frame "$out" "$t0")
  t0=$(date +%s%3N)
  set +e
  # A profile of its own per run: a cold start, with the stand-in as the backend.
  HOME="$(mktemp -d)" KS_STARTUP_PROBE=quit timeout 60 "$APP" 2>"$out" >/dev/null
  code=$?
  set -e
  w=$(since window-frame "$out" "$t0")
  s=$(since screen-frame "$out" "$t0")
  rm -f "$out"
  windows+=("$w")
  screens+=("$s")
  bases+=("$b")
  echo "run $i: baseline ${b} ms, window frame ${w} ms, first screen ${s} ms, exit code ${code}"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mw=$(median "${windows[@]}")
mb=$(median "${bases[@]}")
echo "median of ${RUNS}: baseline ${mb} ms, window frame ${mw} ms, first screen $(median "${screens[@]}") ms"
awk -v w="$mw" -v b="$mb" 'BEGIN { if (b > 0) printf "window frame / baseline: %.2fx\n", w / b }'
