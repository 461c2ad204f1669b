#!/usr/bin/env bash
# Paints the splash clip, assets/vid/splash.mp4: 3 s at 25 frames per second, 500 by 800, silent,
# H.264 in MP4, under 200 KB. Every frame is computed here, pixel by pixel, from the time: a
# deep-teal gradient (never black, so a drawn frame is told from an empty view), a ring that
# breathes, and a light that circles it once per loop, so the clip repeats without a seam.
# No B-frames and one reference frame: the decoder hands out the first picture as soon as it has
# read it, with no frames held back for reordering and no reference buffers to fill first.
# Installs ffmpeg when missing (no other script needs it); the result is committed.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v ffmpeg >/dev/null; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends ffmpeg
fi

out="assets/vid/splash.mp4"
mkdir -p "$(dirname "$out")"

# Per pixel: d is the distance from the centre, a the angle; the ring's radius breathes with the
# 3 s period, the light's angle turns once per period.
d='hypot(X-W/2,Y-H/2)'
ring="exp(-pow(($d-(125+18*sin(2*PI*T/3)))/9,2))"
light="pow(max(0,cos(atan2(Y-H/2,X-W/2)-2*PI*T/3)),12)"
glow="($ring*(0.45+0.55*$light))"
r="18+22*Y/H+43*$glow*4"
g="52+48*Y/H+200*$glow"
b="64+36*Y/H+150*$glow"

ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "color=c=black:s=500x800:r=25:d=3,format=rgb24" \
  -vf "geq=r='min(255,$r)':g='min(255,$g)':b='min(255,$b)',format=yuv420p" \
  -an -c:v libx264 -preset veryslow -crf 30 -tune animation -g 75 -bf 0 -refs 1 \
  -movflags +faststart -map_metadata -1 "$out"

size=$(stat -c %s "$out")
echo "$out: $size bytes"
if [ "$size" -ge 204800 ]; then
  echo "the clip must stay under 200 KB" >&2
  exit 1
fi
