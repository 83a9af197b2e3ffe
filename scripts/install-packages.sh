#!/usr/bin/env bash
# The one list of the Debian packages vaultless needs, by purpose, and what installs them.
#
#   scripts/install-packages.sh [GROUP...]        install what the groups need and is missing
#   scripts/install-packages.sh --list [GROUP...] print the groups' packages, one a line
#   scripts/install-packages.sh --missing [GROUP...] print those not installed, one a line
#
# Without GROUP: the groups in $VAULTLESS_PACKAGE_GROUPS, or else "build test" (what the build,
# the tests and scripts/demo.sh need). "all" is every group. Runs as root or through sudo, calls
# apt-get only when something is missing, and never asks a question.
#
# To add a package: put it in the array of its purpose below. To add a purpose: add an array
# named <group>_packages and its name to `groups`; add it to `default_groups` only if a plain
# build or test run needs it.
set -euo pipefail

# Compiler and build system; the container libraries (VAULTLESS_CONTAINERS, on by default).
build_packages=(g++ cmake make pkg-config libvhdi-dev libqcow-dev libvmdk-dev libewf-dev libbfio-dev
                libdsk4-dev)
# The tests: GoogleTest, the tools that make FAT images and host trees with DOS attributes, a
# real terminal, strace to count the system calls of a deep walk, the tools that make containers,
# and a btrfs file system whose subvolumes sit below a drive.
test_packages=(libgtest-dev dosfstools mtools attr tmux strace qemu-utils ewf-tools libdsk-utils btrfs-progs)
# What CI checks beyond the tests: the source layout, the man page, the Debian package.
ci_packages=(clang-format groff-base mandoc man-db dpkg-dev file)
# scripts/windows-tests.sh: the Windows build cross-built with MinGW, its tests run under Wine.
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64 googletest attr tmux)
# The fuzz targets (VAULTLESS_FUZZ): clang and its libFuzzer and sanitizer run-time.
fuzz_packages=(clang libclang-rt-14-dev)
# scripts/screen-picture.sh: a real terminal's screen turned into HTML and photographed.
screen_packages=(tmux aha chromium fonts-dejavu-core)

# Every group, in the order `all` installs them.
groups=(build test ci windows fuzz screen)
# The groups installed when none is named.
default_groups=(build test)

die() {
  echo "install-packages.sh: $*" >&2
  exit 2
}

mode=install
case "${1:-}" in
  --list) mode=list && shift ;;
  --missing) mode=missing && shift ;;
  -h | --help) sed -n '2,14s/^# \{0,1\}//p' "$0" && exit 0 ;;
esac

chosen=("$@")
if [ ${#chosen[@]} -eq 0 ]; then
  # shellcheck disable=SC2206  # the variable is a blank-separated list of names
  chosen=(${VAULTLESS_PACKAGE_GROUPS:-${default_groups[*]}})
fi

packages=()
for group in "${chosen[@]}"; do
  if [ "$group" = all ]; then
    for g in "${groups[@]}"; do
      declare -n list="${g}_packages"
      packages+=("${list[@]}")
      unset -n list
    done
    continue
  fi
  case " ${groups[*]} " in
    *" $group "*) ;;
    *) die "no package group '$group' (groups: ${groups[*]} all)" ;;
  esac
  declare -n list="${group}_packages"
  packages+=("${list[@]}")
  unset -n list
done
# Each package once, in the order first named.
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | awk 'NF && !seen[$0]++')

if [ "$mode" = list ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done

if [ "$mode" = missing ]; then
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
  exit 0
fi
[ ${#missing[@]} -gt 0 ] || exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || die "not root and no sudo: run as root, or install sudo, to install: ${missing[*]}"
  as_root=(sudo)
fi
# Engineers sharing one machine take turns at apt through this lock; elsewhere it costs nothing.
apt=(flock /tmp/apt.lock env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
echo "install-packages.sh: installing ${missing[*]}" >&2
"${as_root[@]}" "${apt[@]}" update -qq
"${as_root[@]}" "${apt[@]}" install -y -qq "${missing[@]}"
