#!/usr/bin/env bash
# Cross-builds vaultless.exe and its tests for Windows with MinGW and runs them under Wine:
#
#   scripts/windows-tests.sh [WINDOWS_BUILD [LINUX_BUILD]]   (default: build-windows build)
#
# GoogleTest is built once from /usr/src/googletest with the same toolchain. The tests run
# through ctest with Wine as the emulator, in a Wine prefix inside the build folder, made once
# with `wineboot -i` and without its z: drive, so that a test sees only the drives made for it:
#   C:  the prefix's own drive_c, a hard disk
#   D:  wine-drives/d, a network drive       (HKLM\Software\Wine\Drives "d:"="network")
#   E:  wine-drives/e, a CD-ROM drive        ("e:"="cdrom")
#   F:  wine-drives/f, a hard disk with files whose DOS attributes Wine keeps as Linux does:
#       hidden and system in user.DOSATTRIB, read-only as the file mode
#   G:  wine-drives/g, a hard disk for the disk images of the tests run from Linux
# Then the Linux build runs the tests that watch the Windows program from outside (tests/wine):
# in tmux, with keys and Ctrl+C (SIGINT) from the terminal, and its piped text against the Linux
# program's for the same FAT image.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
linux_build=${2:-build}
root=$PWD

wine=/usr/lib/wine/wine64            # Debian 12 keeps wine64 here, not on the PATH
wineserver=/usr/lib/wine/wineserver
need() {
  command -v "$1" >/dev/null || {
    echo "windows-tests.sh: $1 is missing: install the Debian package $2" >&2
    exit 2
  }
}
need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
need "$wine" wine64
need "$wineserver" wine
need setfattr attr
[ -f /usr/src/googletest/CMakeLists.txt ] || {
  echo "windows-tests.sh: /usr/src/googletest is missing: install the Debian package googletest" >&2
  exit 2
}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
mkdir -p "$build"
build=$(cd "$build" && pwd)

# GoogleTest for Windows, once.
gtest=$build/googletest
if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$build/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
  cmake --build "$build/googletest-build" -j"$(nproc)" >/dev/null
  cmake --install "$build/googletest-build" >/dev/null
fi

export WINEPREFIX=$build/wine WINEDEBUG=-all
trap '"$wineserver" -k 2>/dev/null || true' EXIT

# The prefix, once; its drives D: to G: and their types, read when the wineserver starts.
drives=$build/wine-drives
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot -i >/dev/null 2>&1
  "$wineserver" -w
fi
rm -f "$WINEPREFIX/dosdevices/z:"
mkdir -p "$drives"/{d,e,f,g}
for letter in d e f g; do ln -sfn "$drives/$letter" "$WINEPREFIX/dosdevices/$letter:"; done
# One start of Wine for the four types.
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives]\n"d:"="network"\n"e:"="cdrom"\n"f:"="hd"\n"g:"="hd"\n' \
  >"$WINEPREFIX/drive_c/wine-drives.reg"
"$wine" reg import 'C:\wine-drives.reg' >/dev/null 2>&1
"$wineserver" -k
"$wineserver" -w

# F: made afresh: what each file's attributes are is said in tests/platform/windows.
f=$drives/f
chmod -R u+w "$f" && rm -rf "${f:?}"/*
printf 'plain' >"$f/PLAIN.TXT" && touch -d '2001-02-03 04:05:06' "$f/PLAIN.TXT"
printf 'x' >"$f/HIDDEN.TXT" && setfattr -n user.DOSATTRIB -v '"0x2"' "$f/HIDDEN.TXT"
printf 'xy' >"$f/SYSTEM.TXT" && setfattr -n user.DOSATTRIB -v '"0x4"' "$f/SYSTEM.TXT"
printf 'xyz' >"$f/CLEARED.TXT" && setfattr -n user.DOSATTRIB -v '"0x0"' "$f/CLEARED.TXT"
printf 'ro' >"$f/READONLY.TXT" && chmod a-w "$f/READONLY.TXT"
printf 'lower' >"$f/readme.txt"
printf 'long' >"$f/Long File Name.txt"
mkdir "$f/DIR" "$f/HIDDIR" "$f/SYSDIR" "$f/RODIR"
printf 'inner' >"$f/DIR/INNER.DAT"
setfattr -n user.DOSATTRIB -v '"0x12"' "$f/HIDDIR"
setfattr -n user.DOSATTRIB -v '"0x14"' "$f/SYSDIR"
ln -s DIR "$f/DIRLINK"
ln -s PLAIN.TXT "$f/FILELINK.TXT"
chmod a-w "$f/RODIR"

emulator="env;WINEPREFIX=$WINEPREFIX;WINEDEBUG=-all;$wine"
# Release: without debugging information the build takes a minute less on two processors.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGTest_DIR="$gtest/lib/cmake/GTest" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" >/dev/null
cmake --build "$build" -j"$(nproc)"
# One Wine session for all the tests: the server and the session's own programs (services.exe,
# winedevice.exe, plugplay.exe, ...) started here, with no test's output pipe, and ended by the
# trap. Started by a test, they would hold that test's pipe open, so that ctest waited for the
# server to end, three seconds after the last Wine program, for each test program asked for its
# tests and for the first test after each pause; with -p (no end) it would wait for ever.
"$wineserver" -p </dev/null >/dev/null 2>&1
"$wine" cmd /c exit </dev/null >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

cmake -S . -B "$linux_build" -DVAULTLESS_WINDOWS_BUILD="$build" >/dev/null
cmake --build "$linux_build" -j"$(nproc)" --target vaultless wine_test
ctest --test-dir "$linux_build" --output-on-failure -j"$(nproc)" -L '^wine$'
