#!/bin/sh
# Builds the disk-image fuzz target with libFuzzer and runs it for a bounded time.
# Usage: build_and_run.sh [seconds]   (default 300). Crashes land in $FUZZ_WORK/crashes/ (default /tmp/vaultless-fat-fuzz).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../../.." && pwd)
seconds=${1:-300}
work=${FUZZ_WORK:-/tmp/vaultless-fat-fuzz}
mkdir -p "$work/corpus" "$work/crashes"

clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$repo/src" "$here/fat_fuzz.cpp" "$repo"/src/platform/fat/*.cpp \
  "$repo/src/platform/common/cluster_counts.cpp" "$repo/src/platform/common/image_file.cpp" \
  -o "$work/fat_fuzz"

# Seeds: small real images of each FAT type, with directories in them, and a partitioned one.
if [ -z "$(ls -A "$work/corpus")" ]; then
  seeds=$(mktemp -d)
  export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null
  printf 'x' >"$seeds/f"
  fill() {
    mmd -i "$1" ::A ::A/B
    for n in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
      mcopy -i "$1" "$seeds/f" "::A/F$n.TXT"
    done
    mcopy -i "$1" "$seeds/f" "::Long name here.txt"
    mcopy -i "$1" "$seeds/f" ::A/B/G.TXT
    mattrib -i "$1" +h ::A/B
  }
  mkfs.fat -F 12 -s 1 -r 16 -C "$seeds/fat12" 128 >/dev/null && fill "$seeds/fat12"
  mkfs.fat -F 16 -s 1 -r 16 -C "$seeds/fat16" 2100 >/dev/null && fill "$seeds/fat16"
  # mtools writes no FAT32 this small, so its directories are put in by hand: the root
  # (cluster 2) holds directory A (clusters 3 and 6) and F.TXT; A holds directory B (5).
  mkfs.fat -F 32 -s 1 -f 1 -C "$seeds/fat32" 600 >/dev/null 2>&1
  python3 - "$seeds/fat32" <<'PY'
import struct, sys
path = sys.argv[1]
img = bytearray(open(path, 'rb').read())
bps, spc, reserved, fats = struct.unpack_from('<HBHB', img, 11)
fat_sectors = struct.unpack_from('<I', img, 36)[0]
fat = reserved * bps
data = fat + fats * fat_sectors * bps
def entry(name, attr, cluster, size=0):
    return name.encode().ljust(11) + bytes([attr]) + bytes(8) + struct.pack('<H', cluster >> 16) \
        + bytes(4) + struct.pack('<HI', cluster & 0xFFFF, size)
def put(cluster, entries):
    at = data + (cluster - 2) * bps * spc
    blob = b''.join(entries)
    img[at:at + len(blob)] = blob
def link(cluster, value):
    struct.pack_into('<I', img, fat + 4 * cluster, value)
put(2, [entry('A', 0x10, 3), entry('F       TXT', 0x20, 4, 1)])
put(3, [entry('.', 0x10, 3), entry('..', 0x10, 0), entry('B', 0x12, 5)]
       + [entry('G%-7dTXT' % n, 0x20, 0, 9) for n in range(13)])
put(6, [entry('H       TXT', 0x21, 0, 3)])
put(5, [entry('.', 0x10, 5), entry('..', 0x10, 3)])
for cluster, value in ((2, 0x0FFFFFFF), (3, 6), (6, 0x0FFFFFF8), (4, 0x0FFFFFFF), (5, 0x0FFFFFFF)):
    link(cluster, value)
open(path, 'wb').write(img)
PY
  # An MBR with one FAT12 partition at sector 1.
  truncate -s 140K "$seeds/mbr"
  printf '\001' | dd of="$seeds/mbr" bs=1 seek=450 conv=notrunc 2>/dev/null
  printf '\001\000\000\000\200\000\000\000' | dd of="$seeds/mbr" bs=1 seek=454 conv=notrunc 2>/dev/null
  printf '\125\252' | dd of="$seeds/mbr" bs=1 seek=510 conv=notrunc 2>/dev/null
  mkfs.fat -F 12 -s 1 -r 16 --offset 1 "$seeds/mbr" 128 >/dev/null && fill "$seeds/mbr@@512"
  # Each seed is the partition byte followed by the image, cut after its last non-zero
  # bytes so that the fuzzer works on what matters.
  for image in "$seeds"/fat12 "$seeds"/fat16 "$seeds"/fat32 "$seeds"/mbr; do
    [ -f "$image" ] || continue
    python3 - "$image" "$work/corpus/$(basename "$image")" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read().rstrip(b'\0')
open(sys.argv[2], 'wb').write(b'\0' + data)
PY
  done
  rm -rf "$seeds"
fi

cd "$work"
"$work/fat_fuzz" -max_total_time="$seconds" -max_len=262144 -timeout=5 -rss_limit_mb=2048 \
  -artifact_prefix="$work/crashes/" "$work/corpus"
