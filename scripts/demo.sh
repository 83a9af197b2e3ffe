#!/bin/sh
# Makes a small DOS hard-disk image and runs vaultless on it as drive C:.
#
#   scripts/demo.sh [options for vaultless, e.g. S]
#   scripts/demo.sh --image      only makes the image and prints its path
#
# The image (an MBR with one 16 MB FAT16 partition) is made with mkfs.fat and mtools in a new
# temporary directory, and its path is printed so that you can look at it again or with mdir.
set -eu
# mkfs.fat lives in /usr/sbin, which a user's PATH may lack.
PATH="$PATH:/usr/sbin:/sbin"

repo=$(cd "$(dirname "$0")/.." && pwd)
program="$repo/build/vaultless"
for tool in mkfs.fat mcopy mmd mattrib dd truncate; do
  command -v "$tool" >/dev/null || { echo "demo.sh: $tool is missing (apt-get install dosfstools mtools)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vaultless-demo.XXXXXX")
image="$work/dos.img"
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null

# The master boot record: partition 1, type 06h (FAT16), from sector 2048 for 32768 sectors.
truncate -s 17M "$image"
put() { printf "$2" | dd of="$image" bs=1 seek="$1" conv=notrunc 2>/dev/null; }
put 446 '\200'                              # active
put 450 '\006'                              # FAT16
put 454 '\000\010\000\000\000\200\000\000'  # first sector 2048, 32768 sectors
put 510 '\125\252'
mkfs.fat -F 16 -n DEMO -h 2048 --offset 2048 "$image" 16384 >/dev/null 2>&1
c="$image@@1M"

# Host files to copy in, of a few sizes.
make() { head -c "$2" /dev/zero | tr '\0' 'x' >"$work/$1"; }
make small 1200
make medium 45000
make large 310000

mmd -i "$c" ::DOS ::WORK ::WORK/LETTERS ::GAMES ::PRIVATE
mcopy -i "$c" "$work/medium" ::COMMAND.COM
mcopy -i "$c" "$work/small" ::AUTOEXEC.BAT
mcopy -i "$c" "$work/small" ::CONFIG.SYS
mcopy -i "$c" "$work/large" ::WIN386.SWP
for name in EDIT.COM MEM.EXE FORMAT.COM README.TXT; do mcopy -i "$c" "$work/medium" "::DOS/$name"; done
mcopy -i "$c" "$work/large" "::WORK/Quarterly report 1995.doc"
mcopy -i "$c" "$work/small" ::WORK/TODO.TXT
mcopy -i "$c" "$work/medium" ::WORK/BUDGET.WK1
mcopy -i "$c" "$work/small" ::WORK/LETTERS/BANK.TXT
mcopy -i "$c" "$work/small" ::WORK/LETTERS/OLD.TXT
mcopy -i "$c" "$work/large" ::GAMES/TETRIS.EXE
mcopy -i "$c" "$work/medium" ::GAMES/SCORES.DAT
mcopy -i "$c" "$work/large" ::PRIVATE/DIARY.TXT

# Backed up already: archive bit cleared. Read-only files keep their archive bit but do not
# count; nothing in the hidden directory counts.
mattrib -i "$c" -a ::DOS/EDIT.COM ::DOS/MEM.EXE ::DOS/FORMAT.COM ::WORK/LETTERS/OLD.TXT
mattrib -i "$c" +r ::COMMAND.COM ::DOS/README.TXT
mattrib -i "$c" +h ::PRIVATE
rm -f "$work/small" "$work/medium" "$work/large"

if [ "${1:-}" = --image ]; then
  echo "$image"
  exit 0
fi
where="Disk image: $image (partition 1 at 1 MiB; to look inside: mdir -i '$c' -/ ::)"
if [ ! -x "$program" ]; then
  echo "$where"
  echo "demo.sh: build the program first: cmake -S '$repo' -B '$repo/build' && cmake --build '$repo/build'" >&2
  exit 1
fi
status=0
VAULTLESS_DRIVES="C=$image" "$program" "$@" || status=$?
echo "$where"
exit "$status"
