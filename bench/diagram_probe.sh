#!/usr/bin/env bash
# Diagram figures (bench_diagram_probe) under a virtual X display, once with a cold engine and
# once after the warm-up. Usage: bench/diagram_probe.sh [build-dir [out-dir]]  (built with
# -DKS_BUILD_BENCH=ON); with out-dir, the off-screen SVG and PNG of the cold run are saved there.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
OUT="${2:-}"
export QT_QPA_PLATFORM=xcb QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
for mode in "" --warm-first; do
  echo "== ${mode:-cold}"
  out=()
  [ -n "$OUT" ] && [ -z "$mode" ] && out=(--out "$OUT")
  xvfb-run -a -s "-screen 0 1400x900x24" "$BUILD/bench/bench_diagram_probe" $mode "${out[@]}" 2>/dev/null
done
