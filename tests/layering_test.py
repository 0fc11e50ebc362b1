#!/usr/bin/env python3
"""The layering of the program folders, read from the sources: each folder is a library and uses
only the folders below it, in its includes and in its CMake links; OS headers, the OS twins
(*_posix.cc, *_linux.cc, *_windows.cc), conditional compiling (#if) and std::thread are the
host layer's alone, and the calls only Linux has are in its *_linux.cc twins; format/ does no I/O;
no program file is longer than 350 lines; in repacker/ only the progress screen places text on the
screen; no name index is ambient, and only files/directory.cc removes or renames a name.
Every Windows-only file is read too, so that the Linux suite guards the Windows build as well.
The tests are found by module: a unit test is tests/FOLDER/MODULE_test.cc (or
MODULE_linux_test.cc, MODULE_windows_test.cc) beside a module FOLDER/MODULE that exists; the
programs end to end are in tests/e2e/.

    layering_test.py SOURCE_DIR

Prints each violation and exits 1; exits 0 when there is none.
"""
import os
import re
import sys

# The folders of the programs and what each may use.
MAY_USE = {
    "host": set(),
    "format": set(),
    "files": {"host", "format"},
    "dos": {"host", "format", "files"},
    "pc": {"host", "format"},
    "screen": {"host", "format", "files", "dos", "pc"},
    "repacker": {"host", "format", "files", "dos", "pc", "screen"},
    "unpacker": {"host", "format", "files"},
}
# The CMake targets the folders build, by name.
TARGET_FOLDER = {"host": "host", "format": "format", "files": "files", "dos": "dos", "pc": "pc",
                 "screen": "screen", "repack": "repacker", "repacker": "repacker",
                 "unpack": "unpacker", "unpacker": "unpacker"}

CXX_HEADERS = set("""
algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono
cinttypes climits clocale cmath codecvt compare complex concepts condition_variable coroutine
csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque
exception execution expected filesystem format forward_list fstream functional future
initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map memory
memory_resource mutex new numbers numeric optional ostream print queue random ranges ratio regex
scoped_allocator semaphore set shared_mutex source_location span spanstream sstream stack
stacktrace stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector version
""".split())
# Standard headers that are the OS's business all the same: signals and the locale.
HOST_ONLY_CXX = {"csignal", "clocale", "locale"}
# What format/ may not include: it reads and writes nothing.
IO_HEADERS = {"cstdio", "fstream", "iostream", "istream", "ostream", "filesystem", "syncstream",
              "print", "streambuf", "spanstream"}
MAX_LINES = 350
# The folders built that are no program layer.
NOT_LAYERS = {"tests", "fuzz", "bench"}

# Violations known and being mended, each as printed below (without a size's count in brackets),
# with why it may stand until then.
ALLOWED = {
}

# The calls only Linux has, which a portable POSIX twin must leave to its *_linux.cc beside it.
LINUX_ONLY = re.compile(r"\b(syncfs|copy_file_range|sync_file_range|sched_getaffinity)\s*\(|"
                        r"\bSYS_close_range\b|\bCLOSE_RANGE_UNSHARE\b")

# A thread of the programs' is started only by host::HelperThread, which blocks the signals on
# it and hands what its body throws to its owner.
STD_THREAD = re.compile(r"\bstd::j?thread\b")

# A run reaches its directory's names only through the files::Directory it holds and passes
# down: no index that any code may reach without being handed it (a static or namespace-scope
# index or directory, a function that hands one out, the names of the old ambient index).
AMBIENT_INDEX = re.compile(
    r"\b(CurrentDirectoryNames|DirectoryNames)\b|"
    r"\b(static|thread_local)\s+(const\s+)?(files::)?(NameIndex|Directory)\b|"
    r"^(extern\s+|inline\s+|const\s+)*(files::)?(NameIndex|Directory)\s*[*&]?\s*\w+\s*(;|=|\{|\(\s*\))")
# The name index is kept true by the Directory, which alone removes and renames names.
NAME_CHANGE = re.compile(r"\bhost::(Remove|RemoveDurably|RenameReplacing)\s*\(")
DIRECTORY_MODULE = "files/directory.cc"

# The repacker's screen is one table: only its module places text on it.
SCREEN_PLACING = re.compile(r"\bscreen::(PlaceCursor|WriteAt|WriteCentred|PaintArea|FramedWindow)\b")
SCREEN_MODULE = "repacker/progress_screen.cc"

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
CONDITIONAL = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b")
LINK = re.compile(r"target_link_libraries\s*\(\s*(\S+)([^)]*)\)", re.S)


def violations(root):
    found = []
    top = open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8").read()
    for folder in re.findall(r"add_subdirectory\(\s*([\w-]+)", top):
        if folder not in MAY_USE and folder not in NOT_LAYERS:
            found.append(f"CMakeLists.txt: builds {folder}/, which has no place among the layers")
    for folder, may_use in MAY_USE.items():
        base = os.path.join(root, folder)
        for name in sorted(os.listdir(base)):
            path = os.path.join(base, name)
            where = f"{folder}/{name}"
            if name == "CMakeLists.txt":
                text = open(path, encoding="utf-8").read()
                text = re.sub(r"#[^\n]*", "", text)
                for _, libs in LINK.findall(text):
                    for lib in libs.split():
                        used = TARGET_FOLDER.get(lib)
                        if used and used != folder and used not in may_use:
                            found.append(f"{where}: links {lib} ({used}/)")
                continue
            if not name.endswith((".cc", ".h")):
                continue
            if folder != "host" and re.search(r"_(posix|linux|windows)\.(cc|h)$", name):
                found.append(f"{where}: an OS twin outside host/")
            linux_twin = name.endswith("_linux.cc")
            lines = open(path, encoding="utf-8").read().split("\n")
            if lines and lines[-1] == "":
                lines.pop()
            if len(lines) > MAX_LINES:
                found.append(f"{where}: more than {MAX_LINES} lines ({len(lines)})")
            for number, line in enumerate(lines, 1):
                if not linux_twin and LINUX_ONLY.search(line):
                    found.append(f"{where}:{number}: a call only Linux has outside a *_linux.cc twin")
                if folder == "repacker" and where != SCREEN_MODULE and SCREEN_PLACING.search(line):
                    found.append(f"{where}:{number}: places text on the screen outside "
                                 f"{SCREEN_MODULE}")
                if folder != "host" and STD_THREAD.search(line):
                    found.append(f"{where}:{number}: a std::thread outside host/ "
                                 "(a helper is a host::HelperThread)")
                if AMBIENT_INDEX.search(line):
                    found.append(f"{where}:{number}: a name index that is not handed down "
                                 "(files::Directory)")
                if folder != "host" and where != DIRECTORY_MODULE and NAME_CHANGE.search(line):
                    found.append(f"{where}:{number}: a name removed or renamed outside "
                                 f"{DIRECTORY_MODULE}, behind the name index's back")
                if folder != "host" and CONDITIONAL.match(line):
                    found.append(f"{where}:{number}: a conditional compile outside host/")
                m = INCLUDE.match(line)
                if not m:
                    continue
                kind, header = m.groups()
                if kind == '"':
                    top = header.split("/")[0] if "/" in header else folder
                    if top == folder:
                        continue
                    if top not in MAY_USE:
                        found.append(f'{where}: includes "{header}", which is none of the layers')
                    elif top not in may_use:
                        found.append(f'{where}: includes "{header}" ({top}/)')
                elif folder != "host":
                    if header not in CXX_HEADERS or header in HOST_ONLY_CXX:
                        found.append(f"{where}: includes <{header}>, an OS header")
                    elif folder == "format" and header in IO_HEADERS:
                        found.append(f"{where}: includes <{header}>, an I/O header")
    return found


TEST_FILE = re.compile(r"^(\w+?)(?:_(linux|windows))?_test\.(cc|sh)$")
# The folders of tests/ that hold no unit tests of a module: end to end, shared support, and the
# programs on the real kernels' file systems in a VM.
TEST_HELPERS = {"e2e", "support", "vm"}


def test_violations(root):
    found = []
    tests = os.path.join(root, "tests")
    for name in sorted(os.listdir(tests)):
        path = os.path.join(tests, name)
        if os.path.isdir(path):
            if name not in MAY_USE and name not in TEST_HELPERS:
                found.append(f"tests/{name}/: neither a program folder, e2e/, support/ nor vm/")
            if name in MAY_USE:
                for test in sorted(os.listdir(path)):
                    m = TEST_FILE.match(test)
                    if not m:
                        found.append(f"tests/{name}/{test}: not named MODULE_test.cc")
                        continue
                    module = os.path.join(root, name, m.group(1))
                    if not any(os.path.exists(module + ext) for ext in (".h", ".cc")):
                        found.append(f"tests/{name}/{test}: tests {name}/{m.group(1)}, "
                                     "which does not exist")
        elif TEST_FILE.match(name):
            found.append(f"tests/{name}: a test outside the folders by module and e2e/")
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = violations(sys.argv[1]) + test_violations(sys.argv[1])
    key = lambda v: re.sub(r" \(\d+\)$", "", v)
    bad = [v for v in found if key(v) not in ALLOWED]
    mended = [a for a in ALLOWED if a not in map(key, found)]
    for v in bad:
        print(v)
    for v in mended:
        print(f"on the allow-list but not found (take it off): {v}")
    if bad or mended:
        return 1
    print(f"layering: {len(MAY_USE)} folders keep their layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
