#!/usr/bin/env bash
# Memory at rest, signed in with a 50-message chat open, against a bare Qt window: runs
# ks_chat N times (default 3) under a virtual X display with KS_STARTUP_PROBE=idle-memory
# against the backend stand-in (which holds one chat of 50 messages), and beside each run the
# baseline (bench/startup_baseline --memory: an empty QMainWindow). Memory is the PSS of the
# program and the processes it started, as the probes report it; the ratio of the medians
# is printed. Usage: bench/idle_memory_probe.sh [build-dir] [runs] (Release build with
# -DKS_BUILD_BENCH=ON).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
RUNS="${2:-3}"
APP="$BUILD/src/host/ks_chat"
BASE="$BUILD/bench/startup_baseline"

if [ -z "${KS_PROBE_INNER:-}" ]; then
  log="$(mktemp)"
  KS_STANDIN_LONG_HISTORY=50 "$BUILD/tools/backend-standin/ks_backend_standin" --port 0 --sandbox-port 0 >"$log" 2>&1 &
  standin=$!
  trap 'kill $standin 2>/dev/null || true; rm -f "$log"' EXIT
  url=""
  for _ in $(seq 1 50); do
    url="$(sed -n 's/^Backend stand-in listening on //p' "$log")"
    [ -n "$url" ] && break
    sleep 0.1
  done
  export KS_BASE_URL="$url" KS_UPDATE_BASE_URL="$url" KS_IDP_AUTH_URL="$url/idp/auth" \
    KS_IDP_TOKEN_URL="$url/idp/token" KS_AUTH_SERVICE_URL="$url/auth" KS_AUTH_TOKEN_URL="$url/securetoken" \
    KS_GEO_URL_1="$url/geo/1" KS_GEO_URL_2="$url/geo/2" KS_GEO_URL_3="$url/geo/3" \
    KS_LOGO_URL="$url/static/logo.png" KS_DEV_FOLLOW_LOGIN_REDIRECT=1
  KS_PROBE_INNER=1 xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$BUILD" "$RUNS"
  exit
fi

[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
field() { sed -n "s/^startup-probe idle-memory //p" "$1" | head -1 | cut -d' ' -f"$2"; }
apps=()
bases=()
apprss=()
baserss=()
for i in $(seq 1 "$RUNS"); do
  out="$(mktemp)"
  timeout 60 "$BASE" --memory 2>"$out" >/dev/null || true
  b=$(field "$out" 1)
  br=$(field "$out" 2)
  # A profile of its own per run, signed out at start.
  HOME="$(mktemp -d)" KS_STARTUP_PROBE=idle-memory timeout 120 "$APP" 2>"$out" >/dev/null || true
  a=$(field "$out" 1)
  ar=$(field "$out" 2)
  line="$(sed -n 's/^startup-probe idle-memory //p' "$out" | head -1)"
  rm -f "$out"
  apps+=("${a:--1}")
  bases+=("${b:--1}")
  apprss+=("${ar:--1}")
  baserss+=("${br:--1}")
  echo "run $i: baseline PSS ${b:-?} kB; app PSS ${a:-?} kB (RSS, processes, engine: $(echo "$line" | cut -d' ' -f2-))"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ma=$(median "${apps[@]}")
mb=$(median "${bases[@]}")
ra=$(median "${apprss[@]}")
rb=$(median "${baserss[@]}")
echo "median of ${RUNS}: baseline PSS ${mb} kB RSS ${rb} kB, signed in with a 50-message chat PSS ${ma} kB RSS ${ra} kB"
# PSS shares library pages out among every process that maps them (the stand-in maps Qt too),
# so it moves with whatever else runs; RSS counts each process alone.
awk -v a="$ma" -v b="$mb" 'BEGIN { if (b > 0) printf "idle memory / bare window (PSS): %.2fx\n", a / b }'
awk -v a="$ra" -v b="$rb" 'BEGIN { if (b > 0) printf "idle memory / bare window (RSS): %.2fx\n", a / b }'
