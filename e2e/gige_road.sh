#!/usr/bin/env bash
# gige_road.sh <wek_gige_road program> <output folder>
#
# Runs the whole road (emulated GigE cameras to a developed picture) and checks what it made
# with tools of its own: tiffinfo reads every multi-image TIFF file, ImageMagick's identify the
# developed pictures. Used by the end-to-end test and by "make demo-gige". Exits 0 when every
# check holds, 77 when network namespaces cannot be made here, 1 otherwise.
set -uo pipefail

program=${1:?usage: gige_road.sh <wek_gige_road program> <output folder>}
out=${2:?usage: gige_road.sh <wek_gige_road program> <output folder>}
mkdir -p "$out" || exit 1
out=$(cd "$out" && pwd)

for tool in tiffinfo identify; do
  command -v "$tool" >/dev/null || { echo "gige_road: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done

# The libraries keep their settings and logs in a folder of this run only.
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
log="$settings/road.out"
PROGRAMDATA="$settings/programdata" XDG_CONFIG_HOME="$settings/config" "$program" "$out" | tee "$log"
status=${PIPESTATUS[0]}
if [ "$status" -eq 77 ]; then
  echo "gige_road: skipped, network namespaces cannot be made here"
  exit 77
fi
[ "$status" -eq 0 ] || { echo "gige_road: the road failed (exit $status)"; exit 1; }

failures=0
fail() { echo "gige_road: FAILED: $*"; failures=$((failures + 1)); }
count() { grep -c -- "$1" <<<"$2"; }

tiffs=0
while IFS= read -r line; do
  [[ $line =~ ^tiff:\ ([0-9]+)\ images\ of\ ([0-9]+)x([0-9]+):\ (.*)$ ]] || continue
  images=${BASH_REMATCH[1]} width=${BASH_REMATCH[2]} height=${BASH_REMATCH[3]} file=${BASH_REMATCH[4]}
  tiffs=$((tiffs + 1))
  info=$(tiffinfo "$file" 2>&1) || { fail "tiffinfo cannot read $file: $info"; continue; }
  directories=$(count "=== TIFF directory" "$info")
  sized=$(count "Image Width: $width Image Length: $height" "$info")
  sixteen=$(count "Bits/Sample: 16" "$info")
  if [ "$directories" -ne "$images" ] || [ "$sized" -ne "$images" ] || [ "$sixteen" -ne "$images" ]; then
    fail "$file: tiffinfo finds $directories images ($sized of ${width}x$height, $sixteen of 16 bits), $images were recorded"
  else
    echo "tiffinfo: $file holds $images images of ${width}x$height, 16 bits"
  fi
done <"$log"
[ "$tiffs" -gt 0 ] || fail "the road named no TIFF file"

pictures=()
while IFS= read -r line; do
  [[ $line =~ ^picture:\ ([0-9]+)x([0-9]+):\ (.*)$ ]] || continue
  width=${BASH_REMATCH[1]} height=${BASH_REMATCH[2]} file=${BASH_REMATCH[3]}
  # The camera's picture rises from its top-left corner to its bottom-right one: developed to
  # its own range, the first is black and the last white, whichever way rows are stored.
  seen=$(identify -format "%m %w %h %[fx:round(255*p{0,0})] %[fx:round(255*p{$((width - 1)),$((height - 1))})]" \
    "$file" 2>&1)
  if [[ $seen =~ ^BMP[0-9]*\ $width\ $height\ 0\ 255$ ]]; then
    echo "identify: $file is a ${width}x$height bitmap, black top left, white bottom right"
    pictures+=("$file")
  else
    fail "$file: identify sees \"$seen\", expected a ${width}x$height bitmap, black top left, white bottom right"
  fi
done <"$log"
[ "${#pictures[@]}" -gt 0 ] || [ "$failures" -gt 0 ] || fail "the road named no picture"

[ "$failures" -eq 0 ] || exit 1
for p in "${pictures[@]}"; do echo "picture a person can open: $p"; done
