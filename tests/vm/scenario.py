"""A scripted scenario on the real kernels' file systems: the script (busybox sh, with
guest_lib.sh's functions: check, run, manifest) runs in the VM once on each file system named,
each on a fresh image made with mkfs, in its folder "game" as the current directory, with $FS
saying which one. Its "check" lines decide: the test fails on any "@@ fail" and on a script that
checks nothing.

scenario.py BUILD WORK SCRIPT FS[,FS...]   exits 0, 1 on a failed check, 77 where no VM can run."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import machine  # noqa: E402
import power_cut  # noqa: E402


def main():
    build, work, script, names = sys.argv[1:5]
    file_systems = names.split(",")
    os.makedirs(work, exist_ok=True)
    if power_cut.missing_tool():
        print("skipped: %s is not installed (scripts/install-deps vm)" % power_cut.missing_tool(),
              file=sys.stderr)
        return 77
    try:
        vm = machine.Machine(build, os.path.join(build, "vm-machine"))
    except machine.Unavailable as why:
        print("skipped: %s" % why, file=sys.stderr)
        return 77
    with open(script) as f:
        body = f.read()
    job, drives = [], []
    for number, fs in enumerate(file_systems):
        image = os.path.join(work, "scenario-%d.img" % number)
        power_cut.make_image(image, fs)
        drives.append("file=%s,format=raw,if=virtio,cache=unsafe" % image)
        device = "/dev/vd" + chr(ord("a") + number)
        job += ["mount %s %s /mnt" % (power_cut.FILE_SYSTEMS[fs][2], device),
                "mkdir -p /mnt/game", "cd /mnt/game", "FS=%s" % fs, "echo '@@ on %s'" % fs,
                "( %s\n)" % body, "cd /", "umount /mnt"]
    lines = vm.run("\n".join(job), drives)
    fs, passed, failed = "?", 0, 0
    for line in lines:
        if line.startswith("on "):
            fs = line[3:]
        elif line.startswith("pass "):
            passed += 1
        elif line.startswith("fail "):
            failed += 1
            print("FAILED on %s: %s" % (fs, line[5:]))
        print(line)
    if passed + failed == 0:
        print("the scenario checked nothing")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
