#!/usr/bin/env bash
# Photographs the demo run as a real terminal draws it: the program runs on the image of
# scripts/demo.sh in an 80 x 25 tmux pane; the pane with its colours (capture-pane -e) becomes
# HTML through aha, and headless Chromium takes the picture.
#
#   scripts/screen-picture.sh [PNG]       (default: docs/screen.png)
#
# Needs the build (build/vaultless) and the packages of `scripts/install-packages.sh screen`.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
png=$(realpath -m "${1:-$repo/docs/screen.png}")
program="$repo/build/vaultless"
for tool in tmux aha chromium; do
  command -v "$tool" >/dev/null ||
    { echo "screen-picture.sh: $tool is missing (scripts/install-packages.sh screen)" >&2; exit 1; }
done
[ -x "$program" ] || { echo "screen-picture.sh: build the program first (README)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vaultless-picture.XXXXXX")
tmux=(tmux -f /dev/null -S "$work/tmux.sock")
cleanup() {
  "${tmux[@]}" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

image=$("$repo/scripts/demo.sh" --image)
mv "$image" "$work/dos.img" && rmdir "$(dirname "$image")"

# The run in a terminal of the size the program was made for; the pane stays once it ended.
env LC_ALL=C.UTF-8 TERM=xterm-256color "${tmux[@]}" new-session -d -x 80 -y 25 \
  "VAULTLESS_DRIVES='C=$work/dos.img' '$program'; tmux -S '$work/tmux.sock' wait-for -S ended; exec sleep 600"
"${tmux[@]}" wait-for ended
"${tmux[@]}" capture-pane -p -e -t 0 >"$work/screen.ansi"

# The 25 rows in the VGA text mode's colours and proportions: 9 x 16 pixel cells, light grey
# and yellow on black.
{
  cat <<'HEAD'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; background: #000; }
pre { margin: 0; padding: 16px 18px; color: #aaa; background: #000;
      font: 16px/20px "DejaVu Sans Mono", monospace; }
</style></head><body><pre>
HEAD
  aha --no-header --black <"$work/screen.ansi"
  echo '</pre></body></html>'
} >"$work/screen.html"

# A fresh profile that nothing outside this run sees; the sandbox cannot start as root.
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
mkdir -p "$(dirname "$png")"
chromium "${sandbox[@]}" --headless --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$work/profile" --hide-scrollbars \
  --window-size=800,532 --screenshot="$png" "file://$work/screen.html" 2>"$work/chromium.log" ||
  { cat "$work/chromium.log" >&2; exit 1; }
echo "$png"
