#!/usr/bin/env bash
# Renders the program's icon (desktop/orvalent.svg) at the fixed sizes that
# are installed beside it and built into the program. Run after a change to
# the SVG and commit the result; needs rsvg-convert (librsvg2-bin).
#   scripts/render_icons.sh           renders them
#   scripts/render_icons.sh --check   fails when they differ from the SVG
set -euo pipefail
cd "$(dirname "$0")/../desktop"
out=icons
if [ "${1:-}" = --check ]; then
  out="$(mktemp -d)"
  trap 'rm -rf "$out"' EXIT
fi
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" orvalent.svg -o "$out/orvalent-$size.png"
done
if [ "${1:-}" = --check ]; then
  for size in 16 24 32 48 64 128 256; do
    cmp -s "$out/orvalent-$size.png" "icons/orvalent-$size.png" ||
      { echo "render_icons: icons/orvalent-$size.png is not the SVG at $size pixels; run scripts/render_icons.sh" >&2; exit 1; }
  done
fi
