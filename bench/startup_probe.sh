#!/usr/bin/env bash
# Cold start to first frame: launches ks_chat N times (default 10) under a virtual X
# display with KS_STARTUP_PROBE=quit, and prints, per run, the time from launch to the main
# window's first frame and to the first screen's first frame, then the medians. Each run
# ends through the orderly quit, whose exit code is shown.
# Usage: bench/startup_probe.sh [build-dir] [runs]   (build with Release first)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
RUNS="${2:-10}"
APP="$BUILD/src/host/ks_chat"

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

windows=()
screens=()
for i in $(seq 1 "$RUNS"); do
  out="$(mktemp)"
  t0=$(date +%s%3N)
  set +e
  KS_STARTUP_PROBE=quit "$APP" 2>"$out" >/dev/null
  code=$?
  set -e
  w=$(( $(sed -n 's/^startup-probe window-frame //p' "$out") - t0 ))
  s=$(( $(sed -n 's/^startup-probe screen-frame //p' "$out") - t0 ))
  rm -f "$out"
  windows+=("$w")
  screens+=("$s")
  echo "run $i: window frame ${w} ms, first screen ${s} ms, exit code ${code}"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "median of ${RUNS}: window frame $(median "${windows[@]}") ms, first screen $(median "${screens[@]}") ms"
