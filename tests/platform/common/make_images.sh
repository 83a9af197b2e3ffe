#!/usr/bin/env bash
# Makes the FAT images that the alias rule's tests compare with, on the Linux side, before those
# tests run (ctest runs this as their fixture, also for the Windows build under Wine, whose test
# processes cannot wait for a Linux program):
#
#   make_images.sh DIRECTORY
#
# The names come from the test program itself, which ctest runs first (AliasNamesForMtools in
# short_names_test.cpp): DIRECTORY/busy.names, one name a line in the order to make them, and
# DIRECTORY/rule.names, "FOLDER<TAB>NAME" a line. Made here: aliases.img, a FAT16 image whose
# folder D holds the busy names, the k-th name a file of k bytes; rule.img, each rule name
# alone in its folder; and tails.img, whose folder T holds DIRECTORY/tails.names (one a line, in
# the order to make them) as aliases.img's D holds the busy names.
set -euo pipefail
. "${0%/*}/../../support/required_programs.sh"
need mkfs.fat dosfstools
need mcopy mtools
dir=$(cd "${1:?usage: make_images.sh DIRECTORY}" && pwd)
cd "$dir"
[ -f busy.names ] && [ -f rule.names ] && [ -f tails.names ] || {
  echo "make_images.sh: busy.names, rule.names or tails.names is missing in $dir: run it through ctest" >&2
  exit 2
}
rm -rf aliases.img rule.img tails.img host mtoolsrc
# mtools in code page 437, reading the names as UTF-8, and nothing of the user's set-up (no
# ~/.mtoolsrc). Standard input is /dev/null: a name clash would ask; no answer, so mcopy fails.
printf 'default_codepage=437\n' >mtoolsrc
export MTOOLSRC=$dir/mtoolsrc HOME=$dir LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1
exec </dev/null

# copy_names IMAGE FOLDER NAMES: a new FAT16 image whose FOLDER holds the names of the file NAMES,
# one a line, made in that order by one mcopy, the k-th a file of k bytes.
copy_names() {
  local image=$1 folder=$2 names=$3 name size=0 files=()
  mkdir host
  mkfs.fat -F 16 -s 1 -C "$image" 16384 >/dev/null
  mmd -i "$image" "::$folder"
  while IFS= read -r name; do
    size=$((size + 1))
    head -c "$size" /dev/zero | tr '\0' x >"host/$name"
    files+=("./$name")
  done <"$names"
  (cd host && mcopy -i "../$image" "${files[@]}" "::$folder")
  rm -rf host
}

copy_names aliases.img D busy.names

mkdir host
mkfs.fat -F 16 -s 1 -C rule.img 16384 >/dev/null
folders=()
while IFS=$'\t' read -r folder name; do folders+=("::$folder"); done <rule.names
mmd -i rule.img "${folders[@]}"
while IFS=$'\t' read -r folder name; do
  printf 'x' >"host/$name"
  (cd host && mcopy -i ../rule.img "./$name" "::$folder")
done <rule.names
rm -rf host

copy_names tails.img T tails.names
rm -f mtoolsrc
