"""Power cuts on the real kernels' file systems: each program runs once in the VM on a disk of
the tests' own (nbd_disk.py) that logs every write and flush; cut images are built offline from
that one log (the disk's cache losing all, none or a random half of the unflushed sectors, cut at
each flush, at points of the copy and after the program ended), repaired with the file system's
fsck on the host, and checked by later VM runs, many images a boot:

  repack: after fsck and at most one further run (the unpacker, whose start puts a cut-off
          replace back in place), "Kavlen2.dat" is the old archive or the new one, complete.
  unpack: no list, or the old list over unchanged members, or the new list over complete
          members; the archive as it was.

power_cut.py BUILD WORK [--full]: prints the table of cuts and results, exits 1 on any cut that
broke the rule, 77 where no VM can run (the reason on standard error)."""
import hashlib
import os
import random
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import machine  # noqa: E402
import nbd_disk  # noqa: E402

SECTOR = 512
IMAGE_SIZE = 32 << 20
DISKS_PER_BOOT = 20

FILE_SYSTEMS = {
    # name: (mkfs, fsck, mount type and options, deleted entries before the archive's)
    "vfat": (["mkfs.fat", "-F", "16"], ["fsck.fat", "-a", "-w"], "-t vfat -o iocharset=utf8", False),
    "vfat-deleted": (["mkfs.fat", "-F", "16"], ["fsck.fat", "-a", "-w"], "-t vfat -o iocharset=utf8", True),
    "exfat": (["mkfs.exfat"], ["fsck.exfat", "-y"], "-t exfat", False),
    "ext4": (["mkfs.ext4", "-q"], ["e2fsck", "-fy"], "-t ext4", False),
    "ext4-casefold": (["mkfs.ext4", "-q", "-O", "casefold", "-E", "encoding=utf8"], ["e2fsck", "-fy"],
                      "-t ext4", False),
}
MODELS = ("lose all", "keep all", "keep random")


def archive(members):
    """An archive as the repacker builds it."""
    count = len(members) + 1
    offset = 4 + 17 * count
    directory, data = b"", b""
    for name, content in members:
        directory += struct.pack("<I", offset) + name.encode().ljust(13, b"\0")
        offset += len(content)
        data += content
    directory += struct.pack("<I", offset) + bytes(13)
    return struct.pack("<I", count) + directory + data


def listing(names):
    return b"".join(name.encode() + b"\r\n" for name in names)


def sha(data):
    return hashlib.sha256(data).hexdigest()


class Scenario:
    """What a program's run starts from and what a cut may leave."""

    def __init__(self, program):
        rng = random.Random(23)
        names = ["M%d.SHP" % i for i in range(1, 7)] + ["BIG.SHP"]
        size = lambda name: 150_000 if name == "BIG.SHP" else rng.randrange(1, 3000)
        old = [(n, bytes(rng.randrange(256) for _ in range(size(n)))) for n in names]
        new = [(n, bytes(rng.randrange(256) for _ in range(size(n)))) for n in names]
        self.program = program
        self.old_archive, self.new_archive = archive(old[:-1]), archive(new)
        self.old_list, self.new_list = listing(names[:-1]), listing(names)
        self.old_members, self.new_members = dict(old[:-1]), dict(new)
        if program == "repacker":
            # The members of the new archive and its list, beside the old archive.
            self.files = [("Kavlen2.dat", self.old_archive), ("filelst.txt", self.new_list)] + new
        else:
            # The new archive over an earlier unpack of the old one.
            self.files = [("Kavlen2.dat", self.new_archive), ("filelst.txt", self.old_list)] + old[:-1]

    def good_archives(self):
        return (sha(self.old_archive), sha(self.new_archive))

    def judge(self, before, after):
        """The result of a cut from the directory's files after fsck (`before`) and after the
        further run (`after`), each {name: sha}; None where the cut broke the rule."""
        if self.program == "repacker":
            good = self.good_archives()
            if before.get("Kavlen2.dat") in good:
                return "held"
            if after is not None and after.get("Kavlen2.dat") in good:
                return "recovered"
            return None
        if before.get("Kavlen2.dat") != sha(self.new_archive):
            return None
        listed = before.get("filelst.txt")
        if listed is None:
            return "no list"
        if listed == sha(self.old_list) and all(
                before.get(n) == sha(c) for n, c in self.old_members.items()):
            return "old list"
        if listed == sha(self.new_list) and all(
                before.get(n) == sha(c) for n, c in self.new_members.items()):
            return "new list"
        return None


def setup_commands(scenario, deleted):
    """Shell lines that lay the scenario's files into the current directory."""
    lines = []
    if deleted:
        lines += ["for i in 1 2 3 4 5 6 7 8; do echo x > D$i.TXT; done", "sync"]
    lines.append("cp /data/Kavlen2.dat Kavlen2.dat")
    if deleted:
        lines.append("rm D*.TXT")
    for name, _ in scenario.files[1:]:
        lines.append("cp '/data/%s' '%s'" % (name, name))
    return lines


def missing_tool():
    """The first of the host's mkfs and fsck tools that is not there, or None."""
    for tool in ("mkfs.fat", "fsck.fat", "mkfs.exfat", "fsck.exfat", "mkfs.ext4", "e2fsck",
                 "debugfs"):
        if shutil.which(tool) is None:
            return tool
    return None


def make_image(path, fs):
    mkfs = FILE_SYSTEMS[fs][0]
    with open(path, "wb") as f:
        f.truncate(IMAGE_SIZE)
    subprocess.run(mkfs + [path], check=True, capture_output=True)
    if fs.startswith("ext4"):
        # The game's folder; on a folding file system, one that folds (extents and casefold set).
        subprocess.run(["debugfs", "-w", "-R", "mkdir game", path], check=True, capture_output=True)
        if fs == "ext4-casefold":
            subprocess.run(["debugfs", "-w", "-R", "set_inode_field game flags 0x40080000", path],
                           check=True, capture_output=True)


def record(vm, work, runs):
    """One boot: each (fs, scenario) laid on its own logged disk, then its program run between two
    marks. Returns the log's records and each run's pristine image and exit line."""
    sockets, images, pristine = [], [], []
    for number, (fs, scenario) in enumerate(runs):
        image = os.path.join(work, "record-%d.img" % number)
        make_image(image, fs)
        pristine.append(image + ".mkfs")
        subprocess.run(["cp", "--sparse=always", image, pristine[-1]], check=True)
        images.append(image)
        sockets.append(os.path.join(work, "disk-%d.sock" % number))
    log = os.path.join(work, "record.log")
    marker = os.path.join(work, "mark.sock")
    args = [sys.executable, os.path.join(machine.HERE, "nbd_disk.py"), log, marker]
    for image, socket in zip(images, sockets):
        args += [image, socket]
    server = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert server.stdout.readline().strip() == "ready"
        job = ["MARKER=/dev/vd%s" % chr(ord("a") + len(runs)), "blockdev --setra 0 $MARKER"]
        data = {}
        for number, (fs, scenario) in enumerate(runs):
            device = "/dev/vd" + chr(ord("a") + number)
            job += ["mount %s %s /mnt" % (FILE_SYSTEMS[fs][2], device), "mkdir -p /mnt/game",
                    "cd /mnt/game"]
            for name, content in scenario.files:
                data[name + "." + scenario.program] = content
            job += [line.replace("/data/", "/data/%s/" % scenario.program)
                    for line in setup_commands(scenario, FILE_SYSTEMS[fs][3])]
            job += ["cd /", "umount /mnt"]
        # Marks from 1: the kernel's look for a partition table reads block 0.
        job.append("mark 1")
        for number, (fs, scenario) in enumerate(runs):
            device = "/dev/vd" + chr(ord("a") + number)
            job += ["mark %d" % (2 * number + 2),
                    "mount %s %s /mnt" % (FILE_SYSTEMS[fs][2], device), "cd /mnt/game",
                    "run rec%d %s" % (number, scenario.program), "cd /",
                    "mark %d" % (2 * number + 3)]
        drives = ["file=nbd:unix:%s,format=raw,if=virtio,cache=writeback" % s for s in sockets]
        drives.append("file=nbd:unix:%s,format=raw,if=virtio,cache=writeback" % marker)
        files = []
        for key, content in data.items():
            name, program = key.rsplit(".", 1)
            files.append(("%s/%s" % (program, name), content))
        lines = vm.run("\n".join(job), drives, data=files)
    finally:
        server.stdin.close()
        server.wait(timeout=60)
    return nbd_disk.read_log(log), pristine, lines


def cut_points(window):
    """(label, durable record count, pending writes) for each cut of one run's window."""
    flushes = [i for i, r in enumerate(window) if r[0] == "F"]
    points = []
    previous = 0
    epochs = []
    for number, at in enumerate(flushes):
        pending = [r for r in window[previous:at] if r[0] == "W"]
        points.append(("flush %d" % (number + 1), previous, pending))
        epochs.append((len(pending), previous, at))
        previous = at + 1
    points.append(("after the end", previous, [r for r in window[previous:] if r[0] == "W"]))
    # Points of the copy: a third and two thirds into the epoch of the most writes.
    if epochs:
        _, start, end = max(epochs)
        writes = [r for r in window[start:end] if r[0] == "W"]
        for third in (1, 2):
            points.append(("copy %d/3" % third, start, writes[:len(writes) * third // 3]))
    return points


def build_image(base, window, durable, pending, model, rng, path):
    with open(base, "rb") as f:
        image = bytearray(f.read())
    for r in window[:durable]:
        if r[0] == "W":
            image[r[2]:r[2] + len(r[3])] = r[3]
    for _, _, offset, data in pending:
        if model == "keep all":
            image[offset:offset + len(data)] = data
        elif model == "keep random":
            for at in range(0, len(data), SECTOR):
                if rng.random() < 0.5:
                    image[offset + at:offset + at + SECTOR] = data[at:at + SECTOR]
    write_sparse(path, image)


def write_sparse(path, image):
    """The image with its runs of zeros left as holes: the cuts take little room on the disk."""
    chunk = 64 << 10
    zero = bytes(chunk)
    with open(path, "wb") as f:
        f.truncate(len(image))
        for at in range(0, len(image), chunk):
            piece = image[at:at + chunk]
            if piece != zero[:len(piece)]:
                f.seek(at)
                f.write(piece)


def parse_files(lines, tag):
    files = {}
    for line in lines:
        words = line.split(None, 4)
        if len(words) == 5 and words[0] == tag and words[1] == "file":
            files[words[4]] = words[3]
    return files


def check(vm, work, images, further):
    """Mounts each image in turn and lists its files; where `further` gives a program and the
    archive is none of the hashes beside it, runs it and lists them again. Returns per image
    (before, after) or None where it would not mount."""
    results = []
    for first in range(0, len(images), DISKS_PER_BOOT):
        batch = images[first:first + DISKS_PER_BOOT]
        job = []
        for number, (image, fs) in enumerate(batch):
            device = "/dev/vd" + chr(ord("a") + number)
            job += ["if mount %s %s /mnt 2>/dev/null; then" % (FILE_SYSTEMS[fs][2], device),
                    "  cd /mnt/game && manifest d%d.0" % number]
            if further[first + number]:
                program, good = further[first + number]
                job += ['  case "$(sha256sum < Kavlen2.dat | cut -d" " -f1)" in %s) ;;' % "|".join(good),
                        "  *) run d%d.run %s; manifest d%d.1;;" % (number, program, number),
                        "  esac"]
            job += ["  cd /; umount /mnt", "else echo '@@ d%d nomount'; fi" % number]
        drives = ["file=%s,format=raw,if=virtio,cache=unsafe" % image for image, _ in batch]
        lines = vm.run("\n".join(job), drives)
        for number in range(len(batch)):
            if "d%d nomount" % number in lines:
                results.append(None)
                continue
            after = parse_files(lines, "d%d.1" % number)
            results.append((parse_files(lines, "d%d.0" % number), after or None))
    return results


def main():
    build, work = sys.argv[1:3]
    full = "--full" in sys.argv[3:] or os.environ.get("KAVLEN_VM_FULL") == "1"
    started = time.monotonic()
    os.makedirs(work, exist_ok=True)
    if missing_tool():
        print("skipped: %s is not installed (scripts/install-deps vm)" % missing_tool(),
              file=sys.stderr)
        return 77
    try:
        vm = machine.Machine(build, os.path.join(build, "vm-machine"))
    except machine.Unavailable as why:
        print("skipped: %s" % why, file=sys.stderr)
        return 77
    file_systems = list(FILE_SYSTEMS) if full else ["vfat-deleted", "exfat", "ext4-casefold"]
    if os.environ.get("KAVLEN_VM_FS"):  # a few of them, by name, while a fault is looked into
        file_systems = os.environ["KAVLEN_VM_FS"].split(",")
    models = MODELS
    seeds = (1, 2, 3) if full else (1,)
    scenarios = {p: Scenario(p) for p in ("repacker", "unpacker")}
    runs = [(fs, scenarios[p]) for fs in file_systems for p in ("repacker", "unpacker")]
    records, pristine, lines = record(vm, work, runs)
    print("recorded %d runs in one boot (%s), %.0f s" % (len(runs), vm.accel,
                                                         time.monotonic() - started))
    marks = {}
    for i, r in enumerate(records):
        if r[0] == "M":
            marks.setdefault(r[1], i)
    cuts = []  # (run, model, label, image)
    seen = {}
    for number, (fs, scenario) in enumerate(runs):
        exit_line = [l for l in lines if l.startswith("rec%d exit" % number)]
        if exit_line != ["rec%d exit 0" % number]:
            print("run %d (%s, %s) did not end with 0: %s" % (number, fs, scenario.program,
                                                              [l for l in lines if l.startswith("rec%d" % number)]))
            return 1
        mine = lambda r: r[0] != "M" and r[1] == number
        base = os.path.join(work, "base-%d.img" % number)
        setup = [r for r in records[:marks[1]] if mine(r)]
        build_image(pristine[number], setup, len(setup), [], "lose all", None, base)
        window = [r for r in records[marks[2 * number + 2]:marks[2 * number + 3]] if mine(r)]
        for label, durable, pending in cut_points(window):
            for model in models:
                for seed in (seeds if model == "keep random" else (1,)):
                    path = os.path.join(work, "cut-%d.img" % len(cuts))
                    build_image(base, window, durable, pending, model,
                                random.Random(seed * 7919 + len(cuts)), path)
                    with open(path, "rb") as f:
                        digest = sha(f.read())
                    key = (number, digest)
                    cuts.append((number, model, label, key))
                    if key in seen:
                        os.unlink(path)
                    else:
                        seen[key] = path
    # Each distinct image repaired and checked once.
    distinct = [(path, runs[key[0]][0], key[0]) for key, path in seen.items()]
    fsck_codes = {}
    for path, fs, number in distinct:
        fsck_codes[path] = subprocess.run(FILE_SYSTEMS[fs][1] + [path], capture_output=True).returncode
    further = [("unpacker", runs[n][1].good_archives()) if runs[n][1].program == "repacker"
               else None for _, _, n in distinct]
    results = check(vm, work, [(p, fs) for p, fs, _ in distinct], further)
    by_path = {d[0]: r for d, r in zip(distinct, results)}
    for path, _, _ in distinct:
        os.unlink(path)
    table, failures = {}, []
    for number, model, label, key in cuts:
        fs, scenario = runs[number]
        source = seen[key]
        result = by_path[source]
        verdict = scenario.judge(*result) if result is not None else None
        row = table.setdefault((fs, scenario.program, model), {})
        row[verdict or "BROKEN"] = row.get(verdict or "BROKEN", 0) + 1
        if verdict is None:
            failures.append("%s, %s, %s, cut at %s (fsck %d): %s" % (
                fs, scenario.program, model, label, fsck_codes[source],
                "did not mount" if result is None else sorted(result[0].items())))
    print("%-14s %-9s %-12s %5s  %s" % ("file system", "program", "cache", "cuts", "results"))
    for (fs, program, model), row in table.items():
        print("%-14s %-9s %-12s %5d  %s" % (fs, program, model, sum(row.values()),
                                            ", ".join("%s %d" % kv for kv in sorted(row.items()))))
    print("%d cuts (%d distinct images) in %.0f s" % (len(cuts), len(seen),
                                                    time.monotonic() - started))
    for failure in failures:
        print("BROKEN: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
