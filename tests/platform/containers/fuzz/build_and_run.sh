#!/bin/sh
# Builds the container fuzz target (detection, VDI reader, the FAT reader on the disk inside)
# with libFuzzer and runs it for a bounded time.
# Usage: build_and_run.sh [seconds] [processes]   (default 300 seconds, 1 process). Crashes land
# in $FUZZ_WORK/crashes/ (default /tmp/vaultless-container-fuzz).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../../.." && pwd)
seconds=${1:-300}
processes=${2:-1}
work=${FUZZ_WORK:-/tmp/vaultless-container-fuzz}
mkdir -p "$work/corpus" "$work/crashes"

clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$repo/src" "$here/container_fuzz.cpp" \
  "$repo/src/platform/containers/container_format.cpp" "$repo/src/platform/containers/vdi_image.cpp" \
  "$repo"/src/platform/fat/*.cpp "$repo/src/platform/common/cluster_counts.cpp" \
  "$repo/src/platform/common/image_file.cpp" -o "$work/container_fuzz"

# Seeds: small FAT images in each container qemu-img writes (VDI dynamic and fixed, and the
# others for the detection), and the floppy archives dsktrans writes.
if [ -z "$(ls -A "$work/corpus")" ]; then
  seeds=$(mktemp -d)
  export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null
  printf 'x' >"$seeds/f"
  mkfs.fat -F 12 -s 1 -r 16 -C "$seeds/fat12" 160 >/dev/null
  mmd -i "$seeds/fat12" ::A ::A/B
  for n in 1 2 3 4 5 6 7 8; do mcopy -i "$seeds/fat12" "$seeds/f" "::A/F$n.TXT"; done
  mcopy -i "$seeds/fat12" "$seeds/f" ::A/B/G.TXT
  qemu-img convert -f raw -O vdi "$seeds/fat12" "$work/corpus/dynamic.vdi"
  qemu-img convert -f raw -O vdi -o static=on "$seeds/fat12" "$work/corpus/fixed.vdi"
  for format in vpc vhdx qcow2 vmdk; do
    qemu-img convert -f raw -O $format "$seeds/fat12" "$seeds/image.$format"
    head -c 4096 "$seeds/image.$format" >"$work/corpus/head.$format"
  done
  mkfs.fat -C "$seeds/floppy" 1440 >/dev/null
  for type in imd tele copyqm; do
    dsktrans -itype raw -otype $type "$seeds/floppy" "$seeds/floppy.$type" >/dev/null 2>&1
    head -c 4096 "$seeds/floppy.$type" >"$work/corpus/head.$type"
  done
  rm -rf "$seeds"
fi

cd "$work"
if [ "$processes" -gt 1 ]; then
  parallel="-jobs=$processes -workers=$processes"
else
  parallel=""
fi
# shellcheck disable=SC2086  # parallel is empty or two options
"$work/container_fuzz" -max_total_time="$seconds" -max_len=262144 -timeout=5 -rss_limit_mb=2048 \
  -artifact_prefix="$work/crashes/" $parallel "$work/corpus"
