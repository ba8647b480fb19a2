#!/usr/bin/env bash
# Diagram figures (bench_diagram_probe) under a virtual X display: N replies with a different
# diagram each, in one window. Usage: bench/diagram_probe.sh [build-dir [out-dir [N]]]
# (built with -DKS_BUILD_BENCH=ON); with out-dir, the window and an off-screen PNG are saved
# there, in light and dark.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
OUT="${2:-}"
COUNT="${3:-12}"
export QT_QPA_PLATFORM=xcb QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
for theme in "" --dark; do
  echo "== ${theme:-light}"
  out=()
  [ -n "$OUT" ] && out=(--out "$OUT")
  xvfb-run -a -s "-screen 0 1400x1000x24" "$BUILD/bench/bench_diagram_probe" --diagrams "$COUNT" $theme "${out[@]}" 2>/dev/null
done
