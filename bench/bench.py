#!/usr/bin/env python3
"""Times vaultless against du (and mdir for a FAT image) on large made-up drives.

The trees are made once, in a temporary folder, from sparse files that cost no disk. For each
tree the two commands run in turn, alternating, and the medians are compared. Peak memory comes
from /usr/bin/time -v, and option S is timed writing into a pseudo-terminal against the same run
without S. See bench/README.md for what each figure means and the goals they are held to.
"""

import argparse
import fcntl
import os
import pty
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIMIT = "51"  # megabytes: the trees hold far less, so the floppy verdict comes without a pause


# ---------------------------------------------------------------------------------------------
# The trees


def make_file(path, size, dosattrib=None):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        os.ftruncate(fd, size)  # a hole: no block of the disk is used
        if dosattrib is not None:
            os.setxattr(fd, "user.DOSATTRIB", dosattrib)
    finally:
        os.close(fd)


def file_name(n):
    """Mostly short lower-case names, every fifth a long one that needs a ~N alias."""
    if n % 5 == 4:
        return f"Report {n} final version.docx"
    return f"f{n:06d}.txt"


def file_attribute(n):
    """A third archive, a third backed up, a third without any stored attribute."""
    return (b"0x20", b"0x0", None)[n % 3]


def file_size(n):
    return 50 + n % 101  # 50 to 150 bytes: 100,000 files stay far below the 51 MB limit


def fill_directory(directory, first, count):
    for n in range(first, first + count):
        make_file(os.path.join(directory, file_name(n)), file_size(n), file_attribute(n))


def make_nested_tree(root, tops, subs, files, top_name):
    """`tops` directories at the top, `subs` in each of them, `files` files in every one."""
    n = 0
    for top in range(tops):
        top_dir = os.path.join(root, top_name(top))
        os.mkdir(top_dir)
        fill_directory(top_dir, n, files)
        n += files
        for sub in range(subs):
            sub_dir = os.path.join(top_dir, f"Sub Folder {sub}")
            os.mkdir(sub_dir)
            fill_directory(sub_dir, n, files)
            n += files


def make_host_tree(root):
    """100,000 files in 2,000 directories: 40 at the top, 49 in each of them, 50 files each."""
    make_nested_tree(root, 40, 49, 50, lambda top: f"dir{top:03d}")


def make_wide_files(root):
    """One directory of 20,000 files: half 8.3 names, half long names that share their alias."""
    for n in range(10000):
        make_file(os.path.join(root, f"IMG_{n:04d}.JPG"), file_size(n), file_attribute(n))
    for n in range(10000):
        make_file(os.path.join(root, f"photo {n:05d}.jpeg"), file_size(n), file_attribute(n))


def make_wide_directories(root):
    """One directory of 8,000 empty subdirectories."""
    for n in range(8000):
        os.mkdir(os.path.join(root, f"d{n:04d}"))


def make_fat_image(image, scratch):
    """A FAT32 image of 50,000 files in 500 directories (25 at the top, 19 in each), copied in
    with one mcopy call from a sparse tree."""
    source = os.path.join(scratch, "fat-source")
    os.mkdir(source)
    make_nested_tree(source, 25, 19, 100, lambda top: f"dir{top:02d}")
    sectors = 512 * 1024  # 256 MiB of 512-byte sectors, one sector a cluster: a FAT32 volume
    with open(image, "wb") as f:
        f.truncate(sectors * 512)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    subprocess.run(["mformat", "-i", image, "-F", "-c", "1", "-T", str(sectors), "-h", "64",
                    "-s", "32", "-v", "BENCH", "::"], check=True, env=env)
    entries = [os.path.join(source, name) for name in sorted(os.listdir(source))]
    subprocess.run(["mcopy", "-i", image, "-s", "-Q", *entries, "::"], check=True, env=env)
    shutil.rmtree(source)


def archived_bytes(count, every_file_counts=False):
    """What the first `count` files add: those stored as archive and those with nothing stored
    (a host file without DOSATTRIB counts); on the image mcopy set the archive bit on all."""
    return sum(file_size(n) for n in range(count)
               if every_file_counts or file_attribute(n) != b"0x0")


TREES = {
    # name: (what it holds, how it is made, is it an image, the figure it must give)
    "tree": ("100,000 files in 2,000 directories", make_host_tree, False,
             lambda: archived_bytes(100000)),
    "wide-files": ("one directory of 20,000 files", make_wide_files, False,
                   lambda: 2 * archived_bytes(10000)),
    "wide-dirs": ("one directory of 8,000 subdirectories", make_wide_directories, False,
                  lambda: 0),
    "fat32": ("FAT32 image, 50,000 files in 500 directories", None, True,
              lambda: archived_bytes(50000, every_file_counts=True)),
}


def make_trees(scratch, names):
    paths = {}
    for name in names:
        what, make, is_image, _ = TREES[name]
        path = os.path.join(scratch, name + (".img" if is_image else ""))
        paths[name] = path
        if os.path.exists(path + ".done"):
            continue  # made by an earlier run with --keep
        started = time.perf_counter()
        if is_image:
            make_fat_image(path, scratch)
        else:
            os.mkdir(path)
            make(path)
        open(path + ".done", "w").close()
        print(f"made {name}: {what} ({time.perf_counter() - started:.1f} s)", file=sys.stderr)
    return paths


# ---------------------------------------------------------------------------------------------
# The commands


CPUS = []  # "taskset -c LIST" before every timed command, to see a machine of fewer processors


def vaultless_command(binary, drive, options=()):
    env = dict(os.environ, VAULTLESS_DRIVES=f"C={drive}")
    return [*CPUS, binary, *options, LIMIT], env


def reference_command(name, drive):
    if TREES[name][2]:
        return [*CPUS, "mdir", "-/", "-i", drive, "::"], dict(os.environ, MTOOLS_SKIP_CHECK="1")
    return [*CPUS, "du", "-s", "--apparent-size", drive], dict(os.environ)


def drop_caches():
    subprocess.run(["sync"], check=True)
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


def can_drop_caches():
    try:
        drop_caches()
        return True
    except OSError:
        return False


def timed(command, env, cold):
    if cold:
        drop_caches()
    started = time.perf_counter()
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - started
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed with status {result.returncode}")
    return elapsed


def alternate(a, b, runs, cold):
    """Median seconds of two commands run in turn; one unmeasured run of each first (warm)."""
    if not cold:
        timed(*a, False)
        timed(*b, False)
    times_a, times_b = [], []
    for _ in range(runs):
        times_a.append(timed(*a, cold))
        times_b.append(timed(*b, cold))
    return statistics.median(times_a), statistics.median(times_b)


def peak_memory_kib(command, env):
    result = subprocess.run(["/usr/bin/time", "-v", *command], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr)
    return int(found.group(1)) if found else None


def figure(binary, drive):
    """The drive's "Not backed up" figure as the piped run prints it, and the run's status."""
    command, env = vaultless_command(binary, drive)
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True)
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("  C:"):
            return line.split()[-1], result.returncode
    return "?", result.returncode


# ---------------------------------------------------------------------------------------------
# Option S into a pseudo-terminal


def in_terminal(command, env):
    """Seconds from start to end of a run whose output goes to an 80x25 pseudo-terminal that is
    read as fast as it is written."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    drained = [0]

    def drain():
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                return
            if not chunk:
                return
            drained[0] += len(chunk)

    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    env = dict(env, TERM=env.get("TERM") or "xterm")
    started = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdin=slave, stdout=slave, stderr=slave,
                               start_new_session=True)
    os.close(slave)
    status = process.wait()
    elapsed = time.perf_counter() - started
    reader.join(timeout=10)
    os.close(master)
    if status != 0:
        sys.exit(f"{command[0]} in a terminal failed with status {status}")
    return elapsed, drained[0]


def terminal_pair(binary, drive, runs):
    plain = vaultless_command(binary, drive)
    shown = vaultless_command(binary, drive, ("S",))
    in_terminal(*plain)
    in_terminal(*shown)
    times_plain, times_shown, sent = [], [], 0
    for _ in range(runs):
        times_plain.append(in_terminal(*plain)[0])
        elapsed, sent = in_terminal(*shown)
        times_shown.append(elapsed)
    return statistics.median(times_plain), statistics.median(times_shown), sent


# ---------------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=os.path.join(REPO, "build", "vaultless"))
    parser.add_argument("--runs", type=int, default=11, help="timed runs of each command, warm")
    parser.add_argument("--cold-runs", type=int, default=5,
                        help="timed runs of each command with the page cache dropped first")
    parser.add_argument("--terminal-runs", type=int, default=5)
    parser.add_argument("--trees", default=",".join(TREES), help="which trees, comma-separated")
    parser.add_argument("--scratch", help="folder for the trees (default: a new temporary one); "
                        "trees that an earlier run left there with --keep are used again")
    parser.add_argument("--keep", action="store_true", help="leave the trees behind")
    parser.add_argument("--cpus", help="run every timed command on these processors only "
                        "(taskset -c), e.g. 0 or 0,1")
    args = parser.parse_args()
    if args.cpus:
        CPUS[:] = ["taskset", "-c", args.cpus]

    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        sys.exit(f"no program at {binary}: build it first (see bench/README.md)")
    for tool in ("du", "mformat", "mcopy", "mdir"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing")
    names = [n for n in args.trees.split(",") if n]
    for n in names:
        if n not in TREES:
            sys.exit(f"no tree {n}; there are: {', '.join(TREES)}")
    cold = args.cold_runs > 0 and can_drop_caches()
    has_time = os.access("/usr/bin/time", os.X_OK)

    scratch = args.scratch or tempfile.mkdtemp(prefix="vaultless-bench-")
    os.makedirs(scratch, exist_ok=True)
    try:
        paths = make_trees(scratch, names)
        rows = []
        for name in names:
            drive = paths[name]
            mine = vaultless_command(binary, drive)
            theirs = reference_command(name, drive)
            shown, status = figure(binary, drive)
            expected = f"{TREES[name][3]():,}"
            if shown != expected or status != 0:
                sys.exit(f"{name}: vaultless gave {shown} (status {status}), not {expected}")
            warm = alternate(mine, theirs, args.runs, False)
            row = {"name": name, "figure": shown, "warm": warm}
            if cold:
                row["cold"] = alternate(mine, theirs, args.cold_runs, True)
            if has_time:
                row["memory"] = peak_memory_kib(*mine)
            rows.append(row)
            print(f"timed {name}", file=sys.stderr)
        terminal = None
        if "tree" in paths and args.terminal_runs > 0:
            terminal = terminal_pair(binary, paths["tree"], args.terminal_runs)
        report(rows, terminal, cold, has_time, args)
    finally:
        if not args.keep:
            shutil.rmtree(scratch, ignore_errors=True)
        else:
            print(f"trees kept in {scratch}", file=sys.stderr)


def report(rows, terminal, cold, has_time, args):
    cpus = f"processors {args.cpus}" if args.cpus else f"all {len(os.sched_getaffinity(0))} processors"
    print(f"vaultless against du -s --apparent-size (mdir -/ for the image), {cpus}; median of "
          f"{args.runs} warm runs" + (f", {args.cold_runs} cold" if cold else "") + ", seconds")
    print()
    print("| tree | figure | vaultless warm | reference warm | ratio warm | vaultless cold | "
          "reference cold | ratio cold | peak memory |")
    print("|---|---|---|---|---|---|---|---|---|")
    for row in rows:
        mine, theirs = row["warm"]
        cells = [TREES[row["name"]][0], row["figure"], f"{mine:.3f}", f"{theirs:.3f}", f"{mine / theirs:.2f}"]
        if "cold" in row:
            mine, theirs = row["cold"]
            cells += [f"{mine:.3f}", f"{theirs:.3f}", f"{mine / theirs:.2f}"]
        else:
            cells += ["-", "-", "-"]
        memory = row.get("memory")
        cells.append(f"{memory / 1024:.1f} MiB" if memory else "-")
        print("| " + " | ".join(cells) + " |")
    if terminal:
        plain, shown, sent = terminal
        print()
        print(f"Option S into an 80x25 pseudo-terminal, 100,000-file tree, median of "
              f"{args.terminal_runs}: without S {plain:.3f} s, with S {shown:.3f} s, ratio "
              f"{shown / plain:.2f} ({sent:,} bytes sent to the terminal with S)")


if __name__ == "__main__":
    main()
