#!/bin/sh
# Makes the seeds of the container fuzz target in corpus/: a small FAT image in each container
# qemu-img writes (VDI dynamic and fixed, a dynamic VHD, the others' first 4 KiB for the
# detection), and the first 4 KiB of the floppy archives dsktrans writes.
# Needs dosfstools, mtools, qemu-utils, libdsk-utils and python3. Usage: make_corpus.sh [DIRECTORY]
# (default: corpus/ beside this script).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/corpus}
mkdir -p "$out"
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null
printf 'x' >"$seeds/f"
mkfs.fat -F 12 -s 1 -r 16 -C "$seeds/fat12" 160 >/dev/null
mmd -i "$seeds/fat12" ::A ::A/B
for n in 1 2 3 4 5 6 7 8; do mcopy -i "$seeds/fat12" "$seeds/f" "::A/F$n.TXT"; done
mcopy -i "$seeds/fat12" "$seeds/f" ::A/B/G.TXT
# A VDI is cut after its last non-zero byte: its 1 MiB block would not fit the fuzzer's inputs.
qemu-img convert -f raw -O vdi "$seeds/fat12" "$seeds/dynamic.vdi"
qemu-img convert -f raw -O vdi -o static=on "$seeds/fat12" "$seeds/fixed.vdi"
for vdi in dynamic.vdi fixed.vdi; do
  python3 -c 'import sys; open(sys.argv[2], "wb").write(open(sys.argv[1], "rb").read().rstrip(b"\0"))' \
    "$seeds/$vdi" "$out/$vdi"
done
# A dynamic VHD whole but for its last footer and the zeros before it (its 2 MiB block would not
# fit either); the sector map reads the copy of the footer at its start.
qemu-img convert -f raw -O vpc "$seeds/fat12" "$seeds/dynamic.vhd"
python3 -c 'import sys; open(sys.argv[2], "wb").write(open(sys.argv[1], "rb").read()[:-512].rstrip(b"\0"))' \
  "$seeds/dynamic.vhd" "$out/dynamic.vhd"
for format in vpc vhdx qcow2 vmdk; do
  qemu-img convert -f raw -O $format "$seeds/fat12" "$seeds/image.$format"
  head -c 4096 "$seeds/image.$format" >"$out/head.$format"
done
mkfs.fat -C "$seeds/floppy" 1440 >/dev/null
for type in imd tele copyqm; do
  dsktrans -itype raw -otype $type "$seeds/floppy" "$seeds/floppy.$type" >/dev/null 2>&1
  head -c 4096 "$seeds/floppy.$type" >"$out/head.$type"
done
