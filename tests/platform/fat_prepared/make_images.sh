#!/usr/bin/env bash
# Makes the FAT images that the prepared-image tests read, on the Linux side, before they run
# (ctest runs this as the fixture of those tests, also for the Windows build under Wine, whose
# test processes cannot wait for a Linux program):
#
#   make_images.sh DIRECTORY
#
# Each image IMG is made with mkfs.fat (and mpartition for the partitioned one) and filled with
# mtools; beside it, what mtools says of it: IMG.mdir (`mdir -/ -a`: the 8.3 names, sizes and
# free bytes) and IMG.mattrib (`mattrib -/`: the attributes, by long name).
set -euo pipefail
. "${0%/*}/../../support/required_programs.sh"
need mkfs.fat dosfstools
need mcopy mtools
dir=${1:?usage: make_images.sh DIRECTORY}
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
# mtools reads no configuration of the machine, and stores times as UTC.
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null TZ=UTC

head -c 5000 /dev/zero | tr '\0' x >big.txt
printf 'abc' >small.txt
: >empty.txt

# The same tree on each image: files with and without the archive bit, read-only, hidden and
# system entries, a hidden directory, a long name, an empty file, a file two levels down.
fill() {
  local i=$1
  mmd -i "$i" ::DIR ::DIR/SUB ::HIDDEN
  mcopy -i "$i" big.txt ::README.TXT
  mcopy -i "$i" small.txt ::NOARC.TXT
  mcopy -i "$i" small.txt ::RO.TXT
  mcopy -i "$i" small.txt ::SYS.TXT
  mcopy -i "$i" empty.txt ::EMPTY.TXT
  mcopy -i "$i" big.txt '::Long file name.text'
  mcopy -i "$i" small.txt ::DIR/INNER.DAT
  mcopy -i "$i" big.txt ::DIR/SUB/DEEP.BIN
  mcopy -i "$i" small.txt ::HIDDEN/SECRET.TXT
  mattrib -i "$i" -a ::NOARC.TXT
  mattrib -i "$i" +r ::RO.TXT
  mattrib -i "$i" +s +h ::SYS.TXT
  mattrib -i "$i" +h ::HIDDEN
  mattrib -i "$i" -a +r ::DIR/INNER.DAT
}
describe() {
  local name=$1 i=$2
  mdir -/ -a -i "$i" :: >"$name.mdir"
  mattrib -/ -i "$i" :: >"$name.mattrib"
}

mkfs.fat -C floppy12.img 1440 >/dev/null
fill floppy12.img
describe floppy12 floppy12.img

mkfs.fat -F 16 -C volume16.img 16384 >/dev/null
fill volume16.img
describe volume16 volume16.img

# 65534 clusters of one sector: FAT32, and still within what DOS reports unscaled.
mkfs.fat -F 32 -s 1 -C volume32.img 33300 >/dev/null
fill volume32.img
describe volume32 volume32.img

# An MBR from mpartition with one FAT16 partition from sector 63, its volume made by mkfs.fat.
truncate -s 20M partitioned.img
printf 'drive p: file="%s/partitioned.img" partition=1\n' "$PWD" >partition.mtoolsrc
MTOOLSRC=partition.mtoolsrc mpartition -I p:
MTOOLSRC=partition.mtoolsrc mpartition -c -t 40 -h 16 -s 63 p: >/dev/null
mkfs.fat -F 16 --offset 63 -h 63 partitioned.img 20128 >/dev/null 2>&1
fill partitioned.img@@32256
describe partitioned partitioned.img@@32256
rm -f big.txt small.txt empty.txt partition.mtoolsrc
