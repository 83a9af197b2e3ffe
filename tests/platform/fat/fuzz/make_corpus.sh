#!/bin/sh
# Makes the seeds of the disk-image fuzz target in corpus/: small real images of each FAT type
# with directories in them, made by mkfs.fat and mtools, a disk with an MBR and one with a
# logical drive. Each seed is a partition byte (fat_fuzz.cpp) followed by the image, cut after
# its last non-zero byte so that the fuzzer works on what matters.
# Needs dosfstools, mtools and python3. Usage: make_corpus.sh [DIRECTORY] (default: corpus/).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/corpus}
mkdir -p "$out"
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null
printf 'x' >"$seeds/f"

# Directories, 20 files in one (two clusters of entries), a long name and a hidden directory.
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

# A partition table: slot 0 of the sector at byte `at` holds this type, start and length.
slot() {
  python3 - "$1" "$2" "$3" "$4" "$5" <<'PY'
import struct, sys
path, at, kind, start, sectors = sys.argv[1], *map(int, sys.argv[2:])
img = bytearray(open(path, 'rb').read())
img[at + 446 + 4] = kind
struct.pack_into('<II', img, at + 446 + 8, start, sectors)
img[at + 510:at + 512] = b'\x55\xaa'
open(path, 'wb').write(img)
PY
}

# An MBR with one FAT12 partition at sector 1.
truncate -s 140K "$seeds/mbr"
slot "$seeds/mbr" 0 1 1 128
mkfs.fat -F 12 -s 1 -r 16 --offset 1 "$seeds/mbr" 128 >/dev/null 2>&1 && fill "$seeds/mbr@@512"

# An MBR whose extended partition (sector 1) holds one logical FAT12 drive at sector 2.
truncate -s 140K "$seeds/ebr"
slot "$seeds/ebr" 0 5 1 129
slot "$seeds/ebr" 512 1 1 128
mkfs.fat -F 12 -s 1 -r 16 --offset 2 "$seeds/ebr" 128 >/dev/null 2>&1 && fill "$seeds/ebr@@1024"

# The logical drive's seed asks for partition 5 by its first byte; the others take the default.
for image in fat12:0 fat16:0 fat32:0 mbr:0 ebr:5; do
  python3 - "$seeds/${image%:*}" "$out/${image%:*}" "${image#*:}" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read().rstrip(b'\0')
open(sys.argv[2], 'wb').write(bytes([int(sys.argv[3])]) + data)
PY
done
