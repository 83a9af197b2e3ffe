# The shell side of required_programs.h, sourced by the scripts that make the tests' images:
# `need PROGRAM PACKAGE` ends the script with one line naming the Debian package when PROGRAM is
# missing. mkfs.fat and fsck.fat live in /usr/sbin, which a normal user's PATH lacks.
PATH=$PATH:/usr/sbin:/sbin
need() {
  command -v "$1" >/dev/null || {
    echo "${0##*/}: $1 is missing: install the Debian package $2" >&2
    exit 2
  }
}
