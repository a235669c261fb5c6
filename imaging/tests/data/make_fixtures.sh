#!/bin/sh
# Makes the decoder test fixtures and their reference pixels with Debian's
# tools (imagemagick, netpbm, libjpeg-turbo-progs). The outputs are
# committed; run this again only to change them. References are RGBA PAM
# files written by ImageMagick (animations coalesced, one file per frame)
# or by netpbm; JPEG and PNG files are compared with libjpeg and libpng
# called directly by the tests.
set -eu
cd "$(dirname "$0")"
IM=/usr/bin/convert
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A small colourful source picture with an odd size.
$IM -size 37x23 -seed 7 plasma:fractal -depth 8 "$tmp/src.ppm"
$IM -size 160x120 -seed 3 plasma:fractal -depth 8 "$tmp/big.ppm"

# GIF: a still image, an interlaced one, an animation with transparency,
# sub-rectangles and every disposal method, looping three times.
$IM "$tmp/src.ppm" -colors 200 gif_still.gif
$IM "$tmp/src.ppm" -colors 64 -interlace GIF gif_interlaced.gif
$IM -size 37x23 xc:none -fill '#c03010' -draw 'rectangle 2,2 20,15' "$tmp/a.png"
$IM -size 37x23 xc:none -fill '#2080e0' -draw 'circle 25,12 25,3' "$tmp/b.png"
$IM -size 37x23 xc:none -fill '#20c040' -draw 'rectangle 10,5 33,20' "$tmp/c.png"
$IM -size 37x23 xc:none -fill '#f0e000' -draw 'rectangle 0,0 8,22' "$tmp/d.png"
$IM -loop 3 -delay 7 -dispose None "$tmp/a.png" \
  -dispose Background \( "$tmp/b.png" -trim \) \
  -dispose Previous \( "$tmp/c.png" -trim \) \
  -dispose None \( "$tmp/src.ppm" -crop 20x10+5+5 \) \
  -delay 0 \( "$tmp/d.png" -trim \) gif_anim.gif
for f in gif_still gif_interlaced; do $IM $f.gif -depth 8 $f.pam; done
$IM gif_anim.gif -coalesce -depth 8 +adjoin gif_anim_%d.pam

# JPEG: baseline, progressive, greyscale and with restart markers.
cjpeg -quality 85 "$tmp/big.ppm" > jpeg_baseline.jpg
cjpeg -quality 85 -progressive "$tmp/big.ppm" > jpeg_progressive.jpg
cjpeg -quality 80 -grayscale "$tmp/src.ppm" > jpeg_grey.jpg
cjpeg -quality 80 -restart 1 -sample 2x2 "$tmp/src.ppm" > jpeg_restart.jpg

# BMP: 24-bit, 8-, 4- and 1-bit palettes, the old 12-byte core header and a
# version-5 header (124 bytes).
ppmtobmp -bpp 24 "$tmp/src.ppm" > bmp_24.bmp
$IM "$tmp/src.ppm" -colors 200 "$tmp/q8.ppm"
ppmtobmp -bpp 8 "$tmp/q8.ppm" > bmp_8.bmp
$IM "$tmp/src.ppm" -colors 12 "$tmp/q4.ppm"
ppmtobmp -bpp 4 "$tmp/q4.ppm" > bmp_4.bmp
$IM "$tmp/src.ppm" -monochrome "$tmp/q1.ppm"
ppmtobmp -bpp 1 "$tmp/q1.ppm" > bmp_1.bmp
ppmtobmp -os2 -bpp 24 "$tmp/src.ppm" > bmp_core.bmp
$IM "$tmp/src.ppm" -type truecolor bmp:bmp_v5.bmp
for f in bmp_24 bmp_8 bmp_4 bmp_1 bmp_core bmp_v5; do $IM $f.bmp -depth 8 $f.pam; done

# WBMP: 1 bit per pixel.
$IM "$tmp/src.ppm" -monochrome "$tmp/mono.pbm"
pbmtowbmp "$tmp/mono.pbm" > wbmp_mono.wbmp
$IM "$tmp/mono.pbm" -depth 8 wbmp_mono.pam

# MNG: an animation of three full frames.
$IM "$tmp/src.ppm" "$tmp/q8.ppm" "$tmp/q4.ppm" -delay 20 -loop 2 mng_anim.mng
$IM mng_anim.mng -depth 8 +adjoin mng_anim_%d.pam
