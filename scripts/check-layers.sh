#!/bin/sh
# Lists every include in src/ that crosses a layer it may not cross (docs/ARCHITECTURE.md):
# nothing in src/platform includes the program above it; a backend includes no other backend;
# the interfaces at the root of src/platform include only each other; every include is named
# from src/ (not relative to the file, which would hide its layer); the console includes only
# the interfaces; a part includes no other part and, of src/run, only the state it is handed.
# Prints nothing and exits 0 when the layers hold.
cd "$(dirname "$0")/.." || exit 2
find src -name '*.h' -o -name '*.cpp' | sort | while read -r file; do
  sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file" | while read -r target; do
    # An include is named from src/, so that its layer can be read from its name.
    if [ -f "src/$target" ]; then echo "$file $target"; else echo "$file $target unnamed"; fi
  done
done | awk '
  function folder(path,   parts, n) {
    n = split(path, parts, "/")
    if (parts[1] == "src") { path = substr(path, 5); n = split(path, parts, "/") }
    if (n == 1) return "main"
    if (parts[1] == "platform") return n == 2 ? "platform" : "platform/" parts[2]
    return parts[1]
  }
  function part(f) { return f == "options" || f == "drives" || f == "scan" || f == "verdict" }
  function program(f) { return f == "main" || f == "run" || f == "console" || part(f) }
  {
    from = folder($1); to = folder($2); bad = ""
    if ($3 == "unnamed") { print $1 ": " $2 ": an include not named from src/"; found = 1; next }
    if (from == to) next
    if (from ~ /^platform/ && program(to)) bad = "the platform includes the program"
    else if (from == "platform" && to != "platform") bad = "an interface includes more than the interfaces"
    else if (from == "platform/common" && to != "platform") bad = "a shared helper includes a backend"
    else if (from ~ /^platform\// && from != "platform/drive_map" && to ~ /^platform\// &&
             to != "platform/common") bad = "a backend includes another backend"
    else if (from == "console" && to != "platform") bad = "the console includes more than the interfaces"
    else if (part(from) && part(to)) bad = "a part includes another part"
    else if (part(from) && to == "run" && $2 != "run/program.h" && $2 != "run/globals.h")
      bad = "a part includes the run beyond its state"
    else if (program(from) && from != "main" && to ~ /^platform\// && to != "platform/common")
      bad = "the program includes a backend"
    if (bad != "") { print $1 ": " $2 ": " bad; found = 1 }
  }
  END { exit found }
'
