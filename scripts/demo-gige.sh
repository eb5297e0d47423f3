#!/usr/bin/env bash
# Runs the whole road for a person: emulated GigE cameras in network namespaces, the GigE
# driver, the camera library, the file recorder into multi-image TIFF files, and the last
# image of each camera developed into a picture. Network namespaces need root; elsewhere it
# says so and ends without error.
set -uo pipefail
build=${1:-build}
out="$build/demo-gige"
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/e2e/gige_road.sh" "$build/tests/wek_gige_road" "$out"
status=$?
case $status in
  0) echo "demo-gige OK: the pictures above are in $(cd "$out" && pwd)" ;;
  77) echo "demo-gige skipped: run it as root (sudo make demo-gige) to make the network namespaces"; exit 0 ;;
  *) echo "demo-gige FAILED"; exit "$status" ;;
esac
