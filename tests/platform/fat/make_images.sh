#!/usr/bin/env bash
# Makes the FAT images that tests/platform/fat reads, on the Linux side, before its tests run
# (ctest runs this as their fixture, also for the Windows build under Wine, whose test processes
# cannot wait for a Linux program). Each test copies what it needs into a folder of its own and
# makes its damage there, byte by byte:
#
#   make_images.sh DIRECTORY
#
# What the independent tools say of an image IMG is kept beside it: IMG.mdir (`mdir`, with the
# free bytes) and IMG.fsck (`fsck.fat -n -v`, with the clusters in use and in all).
set -euo pipefail
. "${0%/*}/../../support/required_programs.sh"
need mkfs.fat dosfstools
need fsck.fat dosfstools
need mcopy mtools
dir=${1:?usage: make_images.sh DIRECTORY}
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
# mtools reads no configuration of the machine, and stores times as UTC.
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null TZ=UTC

head -c 1000 /dev/zero | tr '\0' x >a.txt
touch -d '2001-02-03 04:05:06' a.txt
printf 'xxx' >b.txt
: >z.txt

# The tree that tests/support/fat_listing.h expects (expect_filled_tree), on any image ("IMG" or
# "IMG@@OFFSET" as mtools names a partition). The files of BIG alternate with clusters of other
# files, so that its chain is not one run.
fill() {
  local i=$1
  mcopy -i "$i" -m a.txt ::README.TXT
  mcopy -i "$i" b.txt ::NOARC.TXT
  mcopy -i "$i" b.txt ::RO.TXT
  mcopy -i "$i" b.txt ::HID.TXT
  mcopy -i "$i" b.txt ::SYS.TXT
  mcopy -i "$i" z.txt ::GONE.TXT
  mcopy -i "$i" a.txt '::Long file name.text'
  mmd -i "$i" ::DIR ::DIR/SUB ::HIDDEN ::BIG
  mcopy -i "$i" b.txt ::DIR/INNER.DAT
  mcopy -i "$i" a.txt ::DIR/SUB/DEEP.BIN
  mcopy -i "$i" b.txt ::HIDDEN/SECRET.TXT
  for n in $(seq 0 39); do
    mcopy -i "$i" b.txt "::BIG/F$n.TXT"
    mcopy -i "$i" a.txt "::DIR/SUB/D$n.BIN"
  done
  mattrib -i "$i" -a ::NOARC.TXT
  mattrib -i "$i" +r ::RO.TXT
  mattrib -i "$i" +h ::HID.TXT
  mattrib -i "$i" +s ::SYS.TXT
  mattrib -i "$i" +h ::HIDDEN
  mdel -i "$i" ::GONE.TXT
}
# An image of each kind, filled, with mdir's and fsck.fat's accounts.
kind() {
  local name=$1 make=$2 mtools=$3
  (eval "$make") >/dev/null 2>&1
  fill "$mtools"
  mdir -i "$mtools" :: >"$name.mdir"
  fsck.fat -n -v "$name.img" >"$name.fsck" 2>&1
}
# The hard disk: an MBR with one FAT16 partition (type 06h) from sector 2048 (1 MiB).
harddisk() {
  truncate -s 17M harddisk.img
  printf '\006' | dd of=harddisk.img bs=1 seek=450 conv=notrunc 2>/dev/null
  printf '\000\010\000\000\000\200\000\000' | dd of=harddisk.img bs=1 seek=454 conv=notrunc \
    2>/dev/null
  printf '\125\252' | dd of=harddisk.img bs=1 seek=510 conv=notrunc 2>/dev/null
  mkfs.fat -F 16 -s 1 -h 2048 --offset 2048 harddisk.img 16384 >/dev/null 2>&1
  fill harddisk.img@@1M
  mdir -i harddisk.img@@1M :: >harddisk.mdir
  dd if=harddisk.img of=harddisk-part.img bs=1M skip=1 2>/dev/null
  fsck.fat -n -v harddisk-part.img >harddisk.fsck 2>&1
  rm harddisk-part.img
}
# The good FAT16 image that the damaged ones are made from; the copy with NOARC.TXT's name made
# blanks is made here too, for fsck.fat's account of it (it finds damage, so its status is not
# zero).
damaged() {
  mkfs.fat -F 16 -s 1 -C damaged.img 16384 >/dev/null
  fill damaged.img
  cp damaged.img blank.img
  local at
  at=$(grep -obUa 'NOARC   TXT' blank.img | head -n 1 | cut -d: -f1)
  printf '           ' | dd of=blank.img bs=1 seek="$at" conv=notrunc 2>/dev/null
  fsck.fat -n -l blank.img >blank.fsck 2>&1 || true
}
# Thirty directories D1\D2\...\D30, a file Fk.TXT of 10k bytes in each Dk, and a directory Ek
# beside D(k+1); the tests make each Ek start where D(k+1) starts.
shared() {
  mkfs.fat -C shared.img 1440 >/dev/null
  local chain="" made=""
  for k in $(seq 1 30); do made+=" ::${chain}/D$k" && chain+="/D$k"; done
  # shellcheck disable=SC2086
  mmd -i shared.img $made
  chain=""
  for k in $(seq 1 30); do
    chain+="/D$k"
    head -c $((10 * k)) /dev/zero | tr '\0' x >"f$k"
    mcopy -i shared.img "f$k" "::$chain/F$k.TXT"
    [ "$k" -eq 30 ] || mmd -i shared.img "::$chain/E$k"
    rm "f$k"
  done
}
# Three FAT volumes in one 16 MiB file, at sectors 64 (FAT12), 8256 and 16512 (FAT16), a file in
# each; the tests write the partition tables around them. And a floppy to be named as if it
# were partition 5 of that file.
partitions() {
  truncate -s 16M partitions.img
  mkfs.fat -F 12 -n ONE --offset 64 partitions.img 2048 >/dev/null 2>&1
  mkfs.fat -F 16 -s 1 -n FIVE --offset 8256 partitions.img 4096 >/dev/null 2>&1
  mkfs.fat -F 16 -s 1 -n SIX --offset 16512 partitions.img 4096 >/dev/null 2>&1
  printf 'xxxxx' >f.txt
  mcopy -i partitions.img@@32768 f.txt ::ONE.TXT
  mcopy -i partitions.img@@4227072 f.txt ::FIVE.TXT
  mcopy -i partitions.img@@8454144 f.txt ::SIX.TXT
  mkfs.fat -C suffixed.img 1440 >/dev/null
  mcopy -i suffixed.img f.txt ::OWN.TXT
}

# Each image on its own, at the same time; any failure fails the whole.
jobs=()
kind floppy144 'mkfs.fat -n FLOPPY -C floppy144.img 1440' floppy144.img &
jobs+=($!)
kind fat16 'mkfs.fat -F 16 -s 1 -n HARD -C fat16.img 16384' fat16.img &
jobs+=($!)
kind fat32 'mkfs.fat -F 32 -s 1 -n LARGE -C fat32.img 40000' fat32.img &
jobs+=($!)
harddisk &
jobs+=($!)
damaged &
jobs+=($!)
(mkfs.fat -C floppy.img 1440 >/dev/null && fill floppy.img) &
jobs+=($!)
shared &
jobs+=($!)
partitions &
jobs+=($!)
# Fewer clusters than FAT32 is meant for; mkfs.fat makes it with a warning.
(mkfs.fat -F 32 -s 1 -C small32.img 20000 >/dev/null 2>&1 &&
  fsck.fat -n -v small32.img >small32.fsck 2>&1) &
jobs+=($!)
mkfs.fat -C empty144.img 1440 >/dev/null
failed=0
for job in "${jobs[@]}"; do wait "$job" || failed=1; done
rm -f a.txt b.txt z.txt f.txt
exit "$failed"
