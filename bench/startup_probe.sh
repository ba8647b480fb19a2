#!/usr/bin/env bash
# Cold start to first frame: launches ks_chat N times (default 10) under a virtual X
# display with KS_STARTUP_PROBE=quit, and prints, per run, the time from launch to the main
# window's first frame and to the first screen's first frame, then the medians. Each run
# ends through the orderly quit, whose exit code is shown. Beside each run, the baseline
# (bench/startup_baseline: a bare Qt Widgets program showing an empty QMainWindow) is timed
# the same way, and the ratio of the medians is printed. A run that does not end within
# 60 s is stopped and reported. The first usable screen (sign-in or home, past the start-up
# progress ring) is timed too. The geolocation services the app asks at start are the
# stand-in's (geo=standin), a service that takes the connection and never answers
# (geo=slow), or a port where nothing listens (geo=dead): the first screen must not wait on
# them.
# Usage: bench/startup_probe.sh [build-dir] [runs] [geo]   (Release build with -DKS_BUILD_BENCH=ON)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
RUNS="${2:-10}"
GEO="${3:-standin}"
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
  geo="$url/geo"
  case "$GEO" in
  slow)
    # Takes every connection and answers nothing.
    port_file="$(mktemp)"
    python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(64)
open(sys.argv[1], "w").write(str(s.getsockname()[1])); held = []
while True:
    held.append(s.accept()[0])
' "$port_file" &
    silent=$!
    trap 'kill $standin $silent 2>/dev/null || true; rm -f "$log" "$port_file"' EXIT
    for _ in $(seq 1 50); do [ -s "$port_file" ] && break; sleep 0.1; done
    geo="http://127.0.0.1:$(cat "$port_file")/geo"
    ;;
  dead)
    # A port that was free a moment ago: nothing listens there.
    geo="http://127.0.0.1:$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')/geo"
    ;;
  esac
  echo "geolocation: $GEO ($geo)"
  KS_BASE_URL="$url" KS_GEO_URL_1="$geo/1" KS_GEO_URL_2="$geo/2" KS_GEO_URL_3="$geo/3" KS_PROBE_INNER=1 \
    xvfb-run -a -s "-screen 0 1400x900x24" "$0" "$BUILD" "$RUNS" "$GEO"
  exit
fi

# The time from launch to a line "startup-probe <what> <ms>" on standard error, or -1.
since() { local v; v=$(sed -n "s/^startup-probe $1 //p" "$2" | head -1); [ -n "$v" ] && echo $(( v - $3 )) || echo -1; }

windows=()
screens=()
usables=()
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
  u=$(since usable-frame "$out" "$t0")
  rm -f "$out"
  windows+=("$w")
  screens+=("$s")
  usables+=("$u")
  bases+=("$b")
  echo "run $i: baseline ${b} ms, window frame ${w} ms, first screen ${s} ms, first usable screen ${u} ms, exit code ${code}"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mw=$(median "${windows[@]}")
mb=$(median "${bases[@]}")
mu=$(median "${usables[@]}")
echo "median of ${RUNS}: baseline ${mb} ms, window frame ${mw} ms, first screen $(median "${screens[@]}") ms, first usable screen ${mu} ms (geolocation: ${GEO})"
awk -v w="$mw" -v b="$mb" 'BEGIN { if (b > 0) printf "window frame / baseline: %.2fx\n", w / b }'
awk -v u="$mu" -v b="$mb" 'BEGIN { if (b > 0 && u >= 0) printf "first usable screen / baseline: %.2fx\n", u / b }'
