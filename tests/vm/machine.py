"""The VM: Debian's stock kernel under qemu (KVM where it works, else TCG), an initramfs of
busybox, the modules for virtio disks, FAT, exFAT and ext4, and the programs of the build with
the libraries they load. A job (a busybox sh script) runs in it; its output comes back."""
import glob
import gzip
import os
import shutil
import stat
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
MODULES = ["virtio_blk", "virtio_pci", "vfat", "exfat", "ext4", "nls_cp437", "nls_utf8",
           "nls_iso8859-1"]


class Unavailable(Exception):
    """Why no VM can run here, for the test's skip."""


def cpio_newc(entries):
    """A newc cpio archive of (path, mode, data) entries; mode with its type bits."""
    out = bytearray()
    for number, (path, mode, data) in enumerate(entries + [("TRAILER!!!", 0, b"")], 1):
        name = path.encode() + b"\0"
        header = "070701" + "".join("%08X" % v for v in (
            number, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name), 0))
        out += header.encode() + name
        out += bytes(-len(out) % 4) + data
        out += bytes(-len(out) % 4)
    return bytes(out)


def kernel():
    kernels = sorted(glob.glob("/boot/vmlinuz-*"))
    if not kernels:
        raise Unavailable("no kernel in /boot (apt-get install linux-image-amd64)")
    path = kernels[-1]
    version = os.path.basename(path)[len("vmlinuz-"):]
    if not os.path.isdir("/lib/modules/" + version):
        raise Unavailable("no modules for kernel " + version)
    if not os.access(path, os.R_OK):
        raise Unavailable(path + " cannot be read")
    return path, version


def module_files(version):
    """The modules and what they need, in an order in which each loads."""
    order = []
    for module in MODULES:
        shown = subprocess.run(["modprobe", "-S", version, "--show-depends", module],
                               capture_output=True, text=True)
        if shown.returncode != 0:
            raise Unavailable("module %s of %s: %s" % (module, version, shown.stderr.strip()))
        for line in shown.stdout.splitlines():
            words = line.split()
            if words[:1] == ["insmod"] and words[1] not in order:
                order.append(words[1])
    return order


def libraries(program):
    listed = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    found = []
    for line in listed.splitlines():
        words = line.split()
        path = words[2] if "=>" in words and len(words) > 2 else words[0]
        if path.startswith("/"):
            found.append(path)
    return found


def file_entry(path, source):
    with open(source, "rb") as f:
        return (path, stat.S_IFREG | 0o755, f.read())


class Machine:
    def __init__(self, build, work):
        self.work = work
        os.makedirs(work, exist_ok=True)
        for tool in ("qemu-system-x86_64", "busybox", "modprobe"):
            if shutil.which(tool) is None:
                raise Unavailable(tool + " is not installed")
        self.kernel, version = kernel()
        busybox = shutil.which("busybox")  # busybox-static's, which needs no library
        entries = [(d, stat.S_IFDIR | 0o755, b"") for d in
                   ("bin", "dev", "proc", "sys", "mnt", "tmp", "modules", "lib", "lib64",
                    "lib/x86_64-linux-gnu", "data")]
        entries.append(file_entry("bin/busybox", busybox))
        entries.append(file_entry("init", os.path.join(HERE, "guest_init.sh")))
        entries.append(file_entry("guest_lib.sh", os.path.join(HERE, "guest_lib.sh")))
        order = []
        for module in module_files(version):
            name = os.path.basename(module)
            with open(module, "rb") as f:
                data = f.read()
            entries.append(("modules/" + name, stat.S_IFREG | 0o644, data))
            order.append(name)
        entries.append(("modules/order", stat.S_IFREG | 0o644, "\n".join(order).encode()))
        seen = set()
        for program in ("unpacker", "repacker"):
            binary = os.path.join(build, program, program)
            if not os.path.exists(binary):
                raise Unavailable(binary + " is not built")
            entries.append(file_entry("bin/" + program, binary))
            for library in libraries(binary):
                target = library.lstrip("/")
                if target not in seen:
                    seen.add(target)
                    entries.append(file_entry(target, os.path.realpath(library)))
        # Each process its own, so that tests side by side may share the work folder.
        self.initramfs = os.path.join(work, "base-%d.cpio.gz" % os.getpid())
        with open(self.initramfs, "wb") as f:
            f.write(gzip.compress(cpio_newc(entries), 1))
        self.accel = self.choose_accel()

    def choose_accel(self):
        """KVM where a guest boots under it within a short while (a nested one may hang before
        its first line; under KVM the job starts in about a second), else TCG; the answer is
        kept in the work folder for the next runs."""
        verdict = os.path.join(self.work, "accel")
        if os.path.exists(verdict):
            with open(verdict) as f:
                return f.read().strip()
        accel = "tcg"
        if os.access("/dev/kvm", os.R_OK | os.W_OK):
            try:
                self.accel = "kvm"
                self.boot("", [], (), timeout=20, accel="kvm")
                accel = "kvm"
            except (subprocess.TimeoutExpired, RuntimeError, Unavailable):
                pass
        with open(verdict + ".%d" % os.getpid(), "w") as f:
            f.write(accel)
        os.replace(verdict + ".%d" % os.getpid(), verdict)
        return accel

    def __del__(self):
        if os.path.exists(getattr(self, "initramfs", "")):
            os.unlink(self.initramfs)

    def run(self, job, drives, data=(), timeout=1200):
        """Boots with `drives` (qemu -drive values, /dev/vda first) and runs `job`; `data` are
        (name, bytes) put under /data. Returns the lines the job printed with "@@ "."""
        return self.boot(job, drives, data, timeout, self.accel)

    def boot(self, job, drives, data, timeout, accel):
        extra = [("job.sh", stat.S_IFREG | 0o644, job.encode())]
        folders = sorted({os.path.dirname("data/" + name) for name, _ in data} - {"data"})
        extra += [(folder, stat.S_IFDIR | 0o755, b"") for folder in folders]
        extra += [("data/" + name, stat.S_IFREG | 0o644, bytes_) for name, bytes_ in data]
        initrd = os.path.join(self.work, "job-%d.cpio.gz" % os.getpid())
        with open(self.initramfs, "rb") as f, open(initrd, "wb") as out:
            out.write(f.read())
            out.write(gzip.compress(cpio_newc(extra), 1))
        command = ["qemu-system-x86_64", "-accel", accel, "-m", "512", "-smp", "1",
                   "-nographic", "-no-reboot", "-nodefaults", "-serial", "stdio",
                   "-kernel", self.kernel, "-initrd", initrd,
                   "-append", "console=ttyS0 panic=-1 quiet loglevel=3"]
        if accel == "kvm":
            command[3:3] = ["-cpu", "host"]
        for drive in drives:
            command += ["-drive", drive]
        try:
            done = subprocess.run(command, capture_output=True, timeout=timeout)
        finally:
            os.unlink(initrd)
        output = done.stdout.decode("utf-8", "replace").replace("\r", "")
        if "@@ boot" not in output:
            raise Unavailable("qemu did not start the guest: " +
                              (done.stderr.decode(errors="replace") + output)[-800:])
        if "@@ done" not in output:
            raise RuntimeError("the VM's job did not finish:\n" + output[-3000:])
        return [line[3:] for line in output.splitlines() if line.startswith("@@ ")]
