#!/usr/bin/env python3
"""Times vaultless against du (and mdir for a FAT image) on large made-up drives.

The trees are made once, in a temporary folder, from sparse files that cost no disk. For each
tree the commands (vaultless, with --against the vaultless before a change, du, gdu and the
floor of system calls) run in turn, alternating, and the medians are compared. Peak memory comes
from /usr/bin/time -v, and option S is timed writing into a pseudo-terminal against the same run
without S. See bench/README.md for what each figure means and the goals they are held to.
"""

import argparse
import fcntl
import json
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


def small_size(n):
    return n % 41  # 0 to 40 bytes: a million files stay below the 51 MB limit


def make_ten_wide(root):
    """Ten directories at each of four levels, ten files in each of the 10,000 at the bottom:
    100,000 files in 11,110 directories."""
    n = 0
    for a in range(10):
        for b in range(10):
            for c in range(10):
                for d in range(10):
                    leaf = os.path.join(root, f"level1 {a}", f"level2 {b}", f"level3 {c}",
                                        f"Level4 {d}")
                    os.makedirs(leaf)
                    fill_directory(leaf, n, 10)
                    n += 10


def fill_small(directory, first, count):
    for n in range(first, first + count):
        make_file(os.path.join(directory, file_name(n)), small_size(n), file_attribute(n))


def make_million_nested(root):
    """1,000,000 files in 10,000 directories: 100 at the top, 99 in each, 100 files in every one."""
    n = 0
    for top in range(100):
        top_dir = os.path.join(root, f"dir{top:03d}")
        os.mkdir(top_dir)
        fill_small(top_dir, n, 100)
        n += 100
        for sub in range(99):
            sub_dir = os.path.join(top_dir, f"Sub Folder {sub}")
            os.mkdir(sub_dir)
            fill_small(sub_dir, n, 100)
            n += 100


def make_million_flat(root):
    """One directory of 1,000,000 files."""
    fill_small(root, 0, 1000000)


def make_hundred_thousand_flat(root):
    """One directory of 100,000 files: a tenth of the flat million, to see how a directory's
    cost grows with its size."""
    fill_small(root, 0, 100000)


def make_many_directories(root):
    """One directory of 200,000 empty subdirectories."""
    for n in range(200000):
        os.mkdir(os.path.join(root, f"d{n:06d}"))


def copy_shape(source, root):
    """The directories and regular files of a real tree, by name, the files empty and without
    stored attributes (so each counts, and adds nothing): a real shape that stays below the
    limit. Symbolic links, devices and what cannot be read are left out."""
    for top, directories, files in os.walk(source):
        target = os.path.join(root, os.path.relpath(top, source))
        os.makedirs(target, exist_ok=True)
        for name in files:
            if os.path.isfile(os.path.join(top, name)) and not os.path.islink(os.path.join(top, name)):
                make_file(os.path.join(target, name), 0)
        directories[:] = [d for d in directories if not os.path.islink(os.path.join(top, d))]


def make_deep_chain(root, depth):
    """A chain of `depth` nested directories with one archive file of 123 bytes at the bottom,
    made relative to the directory above, as no path could name the deepest."""
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for _ in range(depth):
            os.mkdir("d", dir_fd=fd)
            below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = below
        file_fd = os.open("f.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.ftruncate(file_fd, 123)
        os.close(file_fd)
    finally:
        os.close(fd)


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


def small_archived_bytes(count):
    return sum(small_size(n) for n in range(count) if file_attribute(n) != b"0x0")


TREES = {
    # name: (what it holds, how it is made, is it an image, the figure it must give)
    "tree": ("100,000 files in 2,000 directories", make_host_tree, False,
             lambda: archived_bytes(100000)),
    "ten-wide": ("10-wide, 4-level tree, 100,000 files", make_ten_wide, False,
                 lambda: archived_bytes(100000)),
    "nested-1m": ("1,000,000 files in 10,000 directories", make_million_nested, False,
                  lambda: small_archived_bytes(1000000)),
    "usr-share": ("the shape of /usr/share, empty files", lambda root: copy_shape("/usr/share", root),
                  False, lambda: 0),
    "usr-include": ("the shape of /usr/include, empty files",
                    lambda root: copy_shape("/usr/include", root), False, lambda: 0),
    "wide-files": ("one directory of 20,000 files", make_wide_files, False,
                   lambda: 2 * archived_bytes(10000)),
    "flat-1m": ("one directory of 1,000,000 files", make_million_flat, False,
                lambda: small_archived_bytes(1000000)),
    "flat-100k": ("one directory of 100,000 files", make_hundred_thousand_flat, False,
                  lambda: small_archived_bytes(100000)),
    "wide-dirs": ("one directory of 8,000 subdirectories", make_wide_directories, False,
                  lambda: 0),
    "dirs-200k": ("one directory of 200,000 subdirectories", make_many_directories, False,
                  lambda: 0),
    "empty": ("an empty directory", lambda root: None, False, lambda: 0),
    "deep-2000": ("a chain of 2,000 directories", lambda root: make_deep_chain(root, 2000), False,
                  lambda: 123),
    "deep-5000": ("a chain of 5,000 directories", lambda root: make_deep_chain(root, 5000), False,
                  lambda: 123),
    "deep-10000": ("a chain of 10,000 directories", lambda root: make_deep_chain(root, 10000),
                   False, lambda: 123),
    "fat32": ("FAT32 image, 50,000 files in 500 directories", None, True,
              lambda: archived_bytes(50000, every_file_counts=True)),
    "fat32-qcow2": ("the FAT32 image in a qcow2", None, True,
                    lambda: archived_bytes(50000, every_file_counts=True)),
    "fat32-vhd": ("the FAT32 image in a dynamic VHD", None, True,
                  lambda: archived_bytes(50000, every_file_counts=True)),
    "fat32-vhdx": ("the FAT32 image in a dynamic VHDX", None, True,
                   lambda: archived_bytes(50000, every_file_counts=True)),
    "fat32-vmdk": ("the FAT32 image in a sparse VMDK", None, True,
                   lambda: archived_bytes(50000, every_file_counts=True)),
    "fat32-e01": ("the FAT32 image in a compressed E01", None, True,
                  lambda: archived_bytes(50000, every_file_counts=True)),
}

# The trees that are the FAT32 image in a container: the file's name ending, and the command
# that makes it from the raw image (its own project's tool). Their reference is vaultless on the
# raw image, so that the ratio is what the container costs.
CONTAINERS = {
    "fat32-qcow2": (".img", lambda raw, out: ["qemu-img", "convert", "-f", "raw", "-O", "qcow2",
                                              raw, out]),
    "fat32-vhd": (".img", lambda raw, out: ["qemu-img", "convert", "-f", "raw", "-O", "vpc", raw,
                                            out]),
    "fat32-vhdx": (".img", lambda raw, out: ["qemu-img", "convert", "-f", "raw", "-O", "vhdx",
                                             raw, out]),
    "fat32-vmdk": (".img", lambda raw, out: ["qemu-img", "convert", "-f", "raw", "-O", "vmdk",
                                             raw, out]),
    # One segment; ewfacquire adds the .E01 itself.
    "fat32-e01": (".E01", lambda raw, out: ["ewfacquire", "-u", "-q", "-c", "fast", "-S", "2GiB",
                                            "-t", out[:-len(".E01")], raw]),
}
# The tool each container tree needs, and its Debian package.
CONTAINER_TOOLS = {"fat32-e01": ("ewfacquire", "ewf-tools")}

# What a run times unless --trees says otherwise: the deep chains are slow before the walk
# opens directories relative to their parents, so they are asked for by name.
DEFAULT_TREES = ["tree", "ten-wide", "nested-1m", "usr-share", "usr-include", "wide-files",
                 "flat-1m", "flat-100k", "wide-dirs", "dirs-200k", "empty", "fat32",
                 "fat32-qcow2", "fat32-vhd", "fat32-vhdx", "fat32-vmdk", "fat32-e01"]


def make_trees(scratch, names):
    paths = {}
    for name in names:
        what, make, is_image, _ = TREES[name]
        ending = CONTAINERS[name][0] if name in CONTAINERS else ".img" if is_image else ""
        path = os.path.join(scratch, name + ending)
        paths[name] = path
        if os.path.exists(path + ".done"):
            continue  # made by an earlier run with --keep
        started = time.perf_counter()
        if name in CONTAINERS:
            raw = make_trees(scratch, ["fat32"])["fat32"]
            subprocess.run(CONTAINERS[name][1](raw, path), check=True, stdout=subprocess.DEVNULL)
        elif is_image:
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
BINARY = [""]  # the vaultless being timed, which is also the reference of a container


def vaultless_command(binary, drive, options=()):
    env = dict(os.environ, VAULTLESS_DRIVES=f"C={drive}")
    return [*CPUS, binary, *options, LIMIT], env


def reference_command(name, drive):
    if name in CONTAINERS:
        return vaultless_command(BINARY[0], os.path.join(os.path.dirname(drive), "fat32.img"))
    if TREES[name][2]:
        return [*CPUS, "mdir", "-/", "-i", drive, "::"], dict(os.environ, MTOOLS_SKIP_CHECK="1")
    return [*CPUS, "du", "-s", "--apparent-size", drive], dict(os.environ)


def gdu_command(drive):
    """gdu, the parallel walker, as a user would run it for a total (its own processor count)."""
    return [*CPUS, "gdu", "-n", "-p", "-s", "-a", drive], dict(os.environ)


def floor_command(floor, drive):
    """The system calls alone (bench/syscall_floor.cpp), on as many threads as processors."""
    threads = len(os.sched_getaffinity(0)) if not CPUS else len(expand_cpus(CPUS[2]))
    return [*CPUS, floor, drive, str(threads), *FLOOR_MODE], dict(os.environ)


def expand_cpus(text):
    cpus = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus += range(int(first), int(last or first) + 1)
    return cpus


def build_floor(scratch):
    """bench/syscall_floor.cpp built into the scratch folder; None without a compiler."""
    compiler = shutil.which("g++")
    if compiler is None:
        return None
    target = os.path.join(scratch, "syscall_floor")
    subprocess.run([compiler, "-O2", "-std=c++20", "-pthread",
                    os.path.join(REPO, "bench", "syscall_floor.cpp"), "-o", target], check=True)
    return target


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


FLOOR_MODE = []  # with --floor-mode every: the floor reads each directory's attribute too
COLD_MOUNT = [None]  # with --cold-mount: the file system remounted before each cold run


def remount(point):
    """Unmounts and mounts again the file system at `point`: its page, dentry and inode caches go,
    no one else's."""
    source = subprocess.run(["findmnt", "-n", "-o", "SOURCE", "--mountpoint", point],
                            capture_output=True, text=True, check=True).stdout.strip()
    for _ in range(50):  # a process that has just ended may hold it a moment longer
        if subprocess.run(["umount", point], stderr=subprocess.DEVNULL).returncode == 0:
            break
        time.sleep(0.1)
    else:
        sys.exit(f"--cold-mount: {point} stays busy")
    subprocess.run(["mount", "-o", "user_xattr", source, point], check=True)


def timed(command, env, cold):
    if cold and COLD_MOUNT[0]:
        remount(COLD_MOUNT[0])
    elif cold:
        drop_caches()
    started = time.perf_counter()
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - started
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed with status {result.returncode}")
    return elapsed


def alternate(commands, runs, cold, every=None):
    """Median seconds of each command, run in turn; one unmeasured run of each first (warm).
    `every`, when given, receives each command's seconds run by run."""
    if not cold:
        for command in commands:
            timed(*command, False)
    times = [[] for _ in commands]
    for _ in range(runs):
        for command, kept in zip(commands, times):
            kept.append(timed(*command, cold))
    if every is not None:
        every[:] = times
    return [statistics.median(kept) for kept in times]


def peak_memory_kib(command, env):
    result = subprocess.run(["/usr/bin/time", "-v", *command], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr)
    return int(found.group(1)) if found else None


def piped_screen(binary, drive):
    """The text a piped run writes, without its last line's elapsed time, and its status."""
    command, env = vaultless_command(binary, drive)
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True)
    lines = result.stdout.decode("utf-8", "replace").splitlines()
    return [line for line in lines if not line.startswith("Complete in")], result.returncode


def figure(binary, drive):
    """The drive's "Not backed up" figure as the piped run prints it, and the run's status."""
    lines, status = piped_screen(binary, drive)
    for line in lines:
        if line.startswith("  C:"):
            return line.split()[-1], status
    return "?", status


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
    parser.add_argument("--cold-mount", metavar="DIR", help="for cold runs, unmount and mount "
                        "again the file system mounted at DIR (a loop-mounted image of its own; "
                        "the trees are made there) instead of dropping the whole machine's page "
                        "cache; see bench/README.md")
    parser.add_argument("--terminal-runs", type=int, default=5)
    parser.add_argument("--trees", default=",".join(DEFAULT_TREES),
                        help=f"which trees, comma-separated, of: {', '.join(TREES)}")
    parser.add_argument("--scratch", help="folder for the trees (default: a new temporary one); "
                        "trees that an earlier run left there with --keep are used again")
    parser.add_argument("--keep", action="store_true", help="leave the trees behind")
    parser.add_argument("--cpus", default="all", help="processor sets to run every timed "
                        "command on (taskset -c), separated by '/': all, or any list of "
                        "processors such as 5-6 or 7 (default all); e.g. 'all/5-6/7' for all, "
                        "two and one")
    parser.add_argument("--against", metavar="PATH", help="a second vaultless (the one before a "
                        "change), timed alternating with --binary in the same series: columns "
                        "'before' and 'v/before' (the binary over this one)")
    parser.add_argument("--skip", default="", help="commands to leave out, comma-separated, of: "
                        "du, gdu, floor (to save time on the largest trees)")
    parser.add_argument("--floor-mode", choices=("files", "every"), default="files",
                        help="files (default): the floor reads the attribute of each file; every: "
                        "of each directory too, as vaultless must, since it walks no hidden or "
                        "system directory")
    parser.add_argument("--json", metavar="PATH", help="also write every row's figures to PATH "
                        "as JSON (rewritten after each tree)")
    args = parser.parse_args()

    binary = os.path.abspath(args.binary)
    BINARY[0] = binary
    FLOOR_MODE[:] = ["every"] if args.floor_mode == "every" else []
    if not os.access(binary, os.X_OK):
        sys.exit(f"no program at {binary}: build it first (see bench/README.md)")
    against = os.path.abspath(args.against) if args.against else None
    if against and not os.access(against, os.X_OK):
        sys.exit(f"no program at {against} (--against)")
    skip = {s for s in args.skip.split(",") if s}
    unknown = skip - {"du", "gdu", "floor"}
    if unknown:
        sys.exit(f"--skip takes du, gdu and floor, not {', '.join(sorted(unknown))}")
    for tool in ("du", "mformat", "mcopy", "mdir"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing")
    names = [n for n in args.trees.split(",") if n]
    for n in names:
        if n in CONTAINERS:
            tool, package = CONTAINER_TOOLS.get(n, ("qemu-img", "qemu-utils"))
            if shutil.which(tool) is None:
                sys.exit(f"{tool} is missing: install the Debian package {package}")
    for n in names:
        if n not in TREES:
            sys.exit(f"no tree {n}; there are: {', '.join(TREES)}")
    if args.cold_mount:
        COLD_MOUNT[0] = os.path.abspath(args.cold_mount)
        if not os.path.ismount(COLD_MOUNT[0]):
            sys.exit(f"--cold-mount: nothing is mounted at {COLD_MOUNT[0]}")
        args.scratch = args.scratch or COLD_MOUNT[0]
    cold = args.cold_runs > 0 and (COLD_MOUNT[0] is not None or can_drop_caches())
    has_time = os.access("/usr/bin/time", os.X_OK)
    has_gdu = shutil.which("gdu") is not None and "gdu" not in skip

    scratch = args.scratch or tempfile.mkdtemp(prefix="vaultless-bench-")
    os.makedirs(scratch, exist_ok=True)
    # Not on a cold mount: a program run from a file system keeps it busy a while after.
    floor_dir = tempfile.mkdtemp(prefix="vaultless-floor-") if COLD_MOUNT[0] else scratch
    try:
        paths = make_trees(scratch, names)
        floor = build_floor(floor_dir) if "floor" not in skip else None
        for name in names:
            shown, status = figure(binary, paths[name])
            expected = f"{TREES[name][3]():,}"
            if shown != expected or status != 0:
                sys.exit(f"{name}: vaultless gave {shown} (status {status}), not {expected}")
            if against and piped_screen(against, paths[name]) != piped_screen(binary, paths[name]):
                print(f"{name}: the two binaries' piped screens differ", file=sys.stderr)
        everything = []
        for cpus in args.cpus.split("/"):
            CPUS[:] = [] if cpus == "all" else ["taskset", "-c", cpus]
            rows = []
            for name in names:
                row = measure(name, paths[name], binary, against, floor, has_gdu, cold,
                              has_time, skip, args)
                row["cpus"] = cpus
                rows.append(row)
                print(f"timed {name} on {cpus}: {progress(row)}", file=sys.stderr, flush=True)
                if args.json:
                    with open(args.json, "w") as f:
                        json.dump(everything + rows, f, indent=1)
            terminal = None
            if "tree" in paths and args.terminal_runs > 0:
                terminal = terminal_pair(binary, paths["tree"], args.terminal_runs)
            report(rows, terminal, cold, cpus, against, args)
            everything += rows
    finally:
        if floor_dir != scratch:
            shutil.rmtree(floor_dir, ignore_errors=True)
        if not args.keep:
            shutil.rmtree(scratch, ignore_errors=True)
        else:
            print(f"trees kept in {scratch}", file=sys.stderr)


def load_average():
    return os.getloadavg()[0]


def measure(name, drive, binary, against, floor, has_gdu, cold, has_time, skip, args):
    """One tree's row: vaultless (and the one before), the reference, gdu and the floor, warm
    and cold; peak memory; the load average (one minute) before and after."""
    is_image = TREES[name][2]
    commands = {"vaultless": vaultless_command(binary, drive)}
    if against:
        commands["before"] = vaultless_command(against, drive)
    if "du" not in skip or is_image:
        commands["reference"] = reference_command(name, drive)
    if has_gdu and not is_image:
        commands["gdu"] = gdu_command(drive)
    if floor and not is_image:
        commands["floor"] = floor_command(floor, drive)
    row = {"name": name, "figure": f"{TREES[name][3]():,}", "load": [load_average()]}
    every = []
    row["warm"] = dict(zip(commands, alternate(list(commands.values()), args.runs, False, every)))
    row["warm runs"] = dict(zip(commands, every))
    if cold:
        cold_commands = {k: v for k, v in commands.items() if k != "floor"}
        row["cold"] = dict(zip(cold_commands, alternate(list(cold_commands.values()),
                                                        args.cold_runs, True, every)))
        row["cold runs"] = dict(zip(cold_commands, every))
    if has_time:
        for key in ("vaultless", "before", "reference"):
            if key in commands:
                row[f"{key} memory"] = peak_memory_kib(*commands[key])
    row["load"].append(load_average())
    return row


def progress(row):
    """A row's medians in one line, for the log while the run goes on."""
    reference = "du" if not TREES[row["name"]][2] else "raw image" if row["name"] in CONTAINERS \
        else "mdir"

    def medians(times):
        return " ".join(f"{reference if key == 'reference' else key} {seconds:.3f}"
                        for key, seconds in times.items())

    warm = medians(row["warm"])
    cold = medians(row.get("cold", {}))
    memory = " ".join(f"{key} {row[key] / 1024:.1f} MiB" for key in row if key.endswith("memory")
                      and row[key])
    return (f"warm: {warm}" + (f"; cold: {cold}" if cold else "") +
            (f"; {memory}" if memory else "") + f"; load {row['load'][0]:.1f}-{row['load'][1]:.1f}")


def report(rows, terminal, cold, cpus, against, args):
    where = (f"all {len(os.sched_getaffinity(0))} processors" if cpus == "all"
             else f"processors {cpus}")
    print(f"{where}; median of {args.runs} warm runs" +
          (f", {args.cold_runs} cold" if cold else "") + ", seconds; reference: du -s "
          "--apparent-size (mdir -/ for the image, vaultless on the raw image for a container); "
          "gdu -n -p -s -a; floor: statx and getxattrat alone on as many threads as processors" +
          (f"; before: {against}" if against else "") + "; load: the one-minute load average "
          "before and after the row")
    print()
    columns = ["tree", "figure", "load", "vaultless"]
    if against:
        columns += ["before", "v/before"]
    columns += ["du", "gdu", "floor", "v/du", "v/gdu", "v/floor"]
    if cold:
        columns += ["vaultless cold"] + (["before cold", "v/before cold"] if against else [])
        columns += ["du cold", "gdu cold", "v/du cold", "v/gdu cold"]
    columns += ["peak memory"] + (["before peak"] if against else []) + ["du peak"]
    print("| " + " | ".join(columns) + " |")
    print("|" + "---|" * len(columns))

    def seconds(times, key):
        return f"{times[key]:.3f}" if key in times else "-"

    def ratio(times, key):
        return f"{times['vaultless'] / times[key]:.2f}" if key in times else "-"

    def mib(kib):
        return f"{kib / 1024:.1f} MiB" if kib else "-"

    for row in rows:
        warm = row["warm"]
        cells = [TREES[row["name"]][0], row["figure"],
                 f"{row['load'][0]:.1f}-{row['load'][1]:.1f}", seconds(warm, "vaultless")]
        if against:
            cells += [seconds(warm, "before"), ratio(warm, "before")]
        cells += [seconds(warm, k) for k in ("reference", "gdu", "floor")]
        cells += [ratio(warm, k) for k in ("reference", "gdu", "floor")]
        if cold:
            cold_times = row.get("cold", {})
            cells.append(seconds(cold_times, "vaultless"))
            if against:
                cells += [seconds(cold_times, "before"), ratio(cold_times, "before")]
            cells += [seconds(cold_times, k) for k in ("reference", "gdu")]
            cells += [ratio(cold_times, k) for k in ("reference", "gdu")]
        cells.append(mib(row.get("vaultless memory")))
        if against:
            cells.append(mib(row.get("before memory")))
        cells.append(mib(row.get("reference memory")))
        print("| " + " | ".join(cells) + " |")
    if terminal:
        plain, shown, sent = terminal
        print()
        print(f"Option S into an 80x25 pseudo-terminal, 100,000-file tree, median of "
              f"{args.terminal_runs}: without S {plain:.3f} s, with S {shown:.3f} s, ratio "
              f"{shown / plain:.2f} ({sent:,} bytes sent to the terminal with S)")
    print(flush=True)


if __name__ == "__main__":
    main()
