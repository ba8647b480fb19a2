#!/usr/bin/env bash
# Diagram figures (bench_diagram_probe) under a virtual X display, in light and dark: the first
# diagram's UI-thread stall, and the memory of a chat of N replies with a diagram each against
# the same chat with none. Usage: bench/diagram_probe.sh [build-dir [out-dir [N]]] (the
# Release build of scripts/build-bench by default); with out-dir, the scrolled chat is saved
# there.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/bench}" && pwd)"
OUT="${2:-}"
COUNT="${3:-50}"
export QT_QPA_PLATFORM=xcb QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-}"
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
for theme in "" --dark; do
  echo "== ${theme:-light}"
  out=()
  [ -n "$OUT" ] && out=(--out "$OUT")
  xvfb-run -a -s "-screen 0 1400x1000x24" "$BUILD/bench/bench_diagram_probe" --diagrams "$COUNT" $theme "${out[@]}" 2>/dev/null
done
