#!/usr/bin/env bash
# Paints the admin page's background, tessamir/assets/img/bolt-chain.jpg: 720 by 1280, a night-blue
# gradient with a glowing lightning bolt striking through a hanging chain of links. Drawn here with
# ImageMagick from shapes alone (no source picture); the page darkens it to 20 %, so it only needs
# to read as a bolt and a chain. The result is committed.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v convert >/dev/null || { echo "needs ImageMagick (convert)" >&2; exit 1; }

out="tessamir/assets/img/bolt-chain.jpg"
mkdir -p "$(dirname "$out")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The chain: oval links down the middle, every other one seen edge-on (narrow).
links=""
for i in $(seq 0 11); do
  y=$((60 + i * 100))
  if ((i % 2 == 0)); then
    links+=" ellipse 360,$y 46,62 0,360"
  else
    links+=" ellipse 360,$y 14,62 0,360"
  fi
done

# The bolt: one zigzag polygon from the top right to the bottom left.
bolt="polygon 520,0 430,420 560,420 250,880 330,560 200,560 380,0"

convert -size 720x1280 gradient:'#0b1a3a'-'#1d0b2e' \
  \( -size 720x1280 xc:none -fill none -stroke '#8a94a6' -strokewidth 16 -draw "$links" \
     -stroke '#c9d1de' -strokewidth 4 -draw "$links" \) -composite \
  \( -size 720x1280 xc:none -fill '#fff3a0' -draw "$bolt" -blur 0x28 \) -composite \
  \( -size 720x1280 xc:none -fill '#ffe14d' -draw "$bolt" -blur 0x6 \) -composite \
  \( -size 720x1280 xc:none -fill '#fffbe6' -draw "$bolt" \) -composite \
  -quality 82 -strip "$tmp/out.jpg"
mv "$tmp/out.jpg" "$out"
echo "wrote $out ($(stat -c %s "$out") bytes)"
