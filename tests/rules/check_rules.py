#!/usr/bin/env python3
"""The layering rules of the tree, checked against the build's target graph.

  layers   a file includes only headers of its own folder, of the folders of
           its target's dependencies (transitively) and, for a test, of the
           tests of those; no library depends on a layer at or above its own;
           no file includes another folder's internal (_impl.h) header,
           except that folder's own tests
  headers  every header compiles on its own, with its folder's flags
  statics  no mutable namespace-scope or function-local static outside
           platform/ (and the tests, fuzz targets and benchmarks), except the
           set-once hooks of ALLOWED_STATICS

Usage: check_rules.py ROOT BUILD layers|headers|statics
ROOT is the source tree, BUILD a configured build folder (md_targets.tsv,
compile_commands.json; statics reads the object files, so build first).
"""

import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

# The notebook's layers, lowest first: a library depends only on libraries of
# lower layers (model and link are siblings). Platform libraries depend only
# on platform libraries; the serial libraries on platform and serial ones.
LAYERS = {
    "notebook/res": 1,
    "notebook/base": 2,
    "notebook/model": 3,
    "notebook/link": 3,
    "notebook/protocol": 4,
    "notebook/ui/share": 5,
    "notebook/ui": 6,
}

# Mutable statics that are allowed: (source file, variable as the object file
# names it) and why.
ALLOWED_STATICS = {
    # Linker anchors that pull a library's class registrations into programs.
    ("notebook/base/omisc.cpp", "nbOmBaseClassAnchor"),
    ("notebook/model/modelreg.cpp", "nbModelClassAnchor"),
    # The serial driver's data segment and board types: one per process, as
    # the driver's single data segment serves every task that loads it.
    ("serial/driver/drvdata.cpp", "portdrv::State()::state"),
    ("serial/driver/uart.cpp", "portdrv::(anonymous namespace)::GenericBoard()::board"),
    ("serial/driver/uart.cpp", "portdrv::(anonymous namespace)::HubBoard()::board"),
    ("serial/driver/uart.cpp", "portdrv::(anonymous namespace)::AstBoard()::board"),
    ("serial/driver/sport.cpp", "portdrv::(anonymous namespace)::TheBoard()::board"),
    ("serial/driver/comxi.cpp", "portdrv::(anonymous namespace)::TheBoard()::board"),
    # What mdpack's fault handler reads: a signal's handler is the process's,
    # not a task's, and may reach nothing that a task holds.
    ("tools/mdpack/inputmap.cpp", "(anonymous namespace)::guard"),
}

# Folders whose code the statics rule does not look at.
STATICS_EXEMPT = ("platform/", "tests/", "fuzz/", "bench/", "cmake/")

SOURCE_DIRS = ("platform", "notebook", "serial", "setup", "registration", "sharing", "tools", "tests", "fuzz", "bench")

INCLUDE_RE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def rel(root, path):
    return os.path.relpath(os.path.normpath(path), root)


class Graph:
    def __init__(self, root, build):
        self.root = root
        self.targets = {}  # name -> (type, folders, deps)
        with open(os.path.join(build, "md_targets.tsv")) as f:
            for line in f:
                name, kind, src_dir, srcs, deps = (line.rstrip("\n").split("\t") + [""] * 5)[:5]
                folders = set()
                for s in filter(None, srcs.split(";")):
                    p = s if os.path.isabs(s) else os.path.join(src_dir, s)
                    folder = os.path.dirname(rel(root, p))
                    if not folder.startswith("cmake"):
                        folders.add(folder)
                if not folders:
                    folders.add(rel(root, src_dir))
                self.targets[name] = (kind, folders, [d for d in deps.split(";") if d])
        self.owners = {}  # folder -> targets
        for name, (_, folders, _) in self.targets.items():
            for folder in folders:
                self.owners.setdefault(folder, set()).add(name)
        self._closure = {}

    def closure(self, name):
        if name not in self._closure:
            seen = set()
            todo = [name]
            while todo:
                t = todo.pop()
                for d in self.targets.get(t, (None, None, []))[2]:
                    if d not in seen and d in self.targets:
                        seen.add(d)
                        todo.append(d)
            self._closure[name] = seen
        return self._closure[name]

    def allowed_folders(self, folder):
        """The folders whose headers files of folder may include; None when
        no target owns the folder."""
        owners = self.owners.get(folder)
        if not owners:
            return None
        allowed = {folder}
        for t in owners:
            for d in self.closure(t) | {t}:
                allowed |= self.targets[d][1]
        if folder.startswith("tests/"):
            allowed.add("tests/common")
            allowed |= {"tests/" + f for f in list(allowed) if not f.startswith("tests/")}
        return allowed


def source_files(root):
    for top in SOURCE_DIRS:
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for n in sorted(names):
                if n.endswith((".h", ".cpp")):
                    yield rel(root, os.path.join(dirpath, n))


def includes(root, path):
    """The project files that path includes, as (line, included path)."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    for m in INCLUDE_RE.finditer(text):
        name = m.group(1)
        line = text.count("\n", 0, m.start()) + 1
        beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
        if os.path.exists(os.path.join(root, beside)):
            yield line, beside
        elif os.path.exists(os.path.join(root, name)):
            yield line, os.path.normpath(name)


def check_layers(root, graph):
    errors = []
    for path in source_files(root):
        folder = os.path.dirname(path)
        allowed = graph.allowed_folders(folder)
        for line, inc in includes(root, path):
            inc_folder = os.path.dirname(inc)
            where = f"{path}:{line}: includes {inc}"
            if inc.endswith("_impl.h") and inc_folder != folder and folder != "tests/" + inc_folder:
                errors.append(f"{where}, an internal header of another folder")
            elif allowed is not None and inc_folder not in allowed:
                errors.append(f"{where}, but {inc_folder} is not a dependency of {folder}'s target")
    for name, (_, folders, deps) in sorted(graph.targets.items()):
        for folder in folders:
            own = layer_of(folder)
            for d in (d for d in deps if d in graph.targets):
                for dep_folder in graph.targets[d][1]:
                    dep = layer_of(dep_folder)
                    if own is not None and dep is not None and not layered_below(own, dep):
                        errors.append(f"{name} ({folder}) depends on {d} ({dep_folder}), "
                                      "which is not a lower layer")
    return errors


def layer_of(folder):
    """(group, rank) of a library folder; None for programs and tests."""
    if folder.startswith("platform/"):
        return ("platform", 0)
    if folder in LAYERS:
        return ("notebook", LAYERS[folder])
    if folder.startswith("serial/"):
        return ("serial", 0)
    return None


def layered_below(own, dep):
    order = {"platform": 0, "serial": 1, "notebook": 1}
    if own[0] == dep[0]:
        return dep[1] < own[1] or (own[0] != "notebook" and dep[1] == own[1])
    return order[dep[0]] < order[own[0]]


def compile_entries(build):
    with open(os.path.join(build, "compile_commands.json")) as f:
        return json.load(f)


def check_headers(root, graph, build):
    by_folder = {}
    for e in compile_entries(build):
        by_folder.setdefault(os.path.dirname(rel(root, e["file"])), e)
    tests_any = next((e for f, e in sorted(by_folder.items()) if f.startswith("tests/")), None)
    jobs = []
    for path in source_files(root):
        if not path.endswith(".h"):
            continue
        folder = os.path.dirname(path)
        entry = by_folder.get(folder) or (tests_any if folder.startswith("tests/") else None)
        if entry is None:
            continue  # a folder this build does not compile (fuzz targets without clang)
        jobs.append((path, entry))
    with tempfile.TemporaryDirectory(prefix="md_headers_") as tmp:
        return compile_alone(jobs, tmp)


def compile_alone(jobs, tmp):
    def one(job):
        path, entry = job
        args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
        out = args.index("-o")
        del args[out:out + 2]
        args = [a for a in args if a != "-c" and a != entry["file"] and a != rel(entry["directory"], entry["file"])]
        unit = os.path.join(tmp, path.replace("/", "_") + ".cpp")
        with open(unit, "w") as f:
            f.write(f'#include "{path}"\n#include "{path}"\n')
        r = subprocess.run(args + ["-fsyntax-only", "-Wno-unused", unit], cwd=entry["directory"],
                           capture_output=True, text=True)
        return path, r.returncode, r.stderr

    errors = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        for path, rc, err in pool.map(one, jobs):
            if rc != 0:
                errors.append(f"{path}: does not compile on its own\n{err.strip()}")
    return errors


SECTION_RE = re.compile(r"^\.(t?bss|t?data)(\.|$)")
SYMBOL_RE = re.compile(r"^[0-9a-f]+ (.{7}) (\S+)\s+[0-9a-f]+\s+(?:\.hidden )?(.*)$")


def mutable_objects(obj):
    out = subprocess.run(["objdump", "-tC", obj], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        m = SYMBOL_RE.match(line)
        if not m:
            continue
        flags, section, name = m.groups()
        # Thread-local variables are not marked as objects.
        thread_local = section.startswith((".tbss", ".tdata"))
        if ("O" not in flags and not thread_local) or "F" in flags:
            continue
        if not SECTION_RE.match(section) or section.startswith(".data.rel.ro"):
            continue
        if name.startswith(("guard variable", "DW.ref.", "std::", "__")):
            continue
        yield name


def variable_of(symbol):
    """The declared name of a variable symbol: the part after the last ::
    outside parentheses and template arguments."""
    depth = 0
    last = 0
    i = 0
    while i < len(symbol):
        c = symbol[i]
        if c in "(<":
            depth += 1
        elif c in ")>":
            depth -= 1
        elif depth == 0 and symbol.startswith("::", i):
            last = i + 2
            i += 1
        i += 1
    return symbol[last:]


def declared_const(text, var):
    """True when every declaration of var in text is const or constexpr; None
    when text declares no var."""
    found = False
    for m in re.finditer(r"(^|[;{}])([^;{}]*?)\b" + re.escape(var) + r"\b\s*(\[[^\]]*\]\s*)?[=({;\[]", text):
        decl = m.group(2).strip()
        # A declaration: a type and its qualifiers only, ending in the type.
        if not re.fullmatch(r"[\w:<>,*&\s]*[\w*&>]", decl) or re.search(r"\b(return|case|goto)\b", decl):
            continue
        found = True
        if not re.search(r"\b(const|constexpr|constinit)\b", decl):
            return False
    return True if found else None


def strip_comments(text):
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r'"(\\.|[^"\\])*"', '""', text)


def check_statics(root, build):
    errors = []
    headers = {}
    for path in source_files(root):
        if path.endswith(".h") and not path.startswith(STATICS_EXEMPT):
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                headers[path] = strip_comments(f.read())
    for e in compile_entries(build):
        path = rel(root, e["file"])
        if path.startswith(STATICS_EXEMPT) or path.startswith(".."):
            continue
        args = shlex.split(e["command"]) if "command" in e else list(e["arguments"])
        obj = os.path.join(e["directory"], args[args.index("-o") + 1])
        if not os.path.exists(obj):
            errors.append(f"{path}: no object file {obj} (build first)")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = strip_comments(f.read())
        for symbol in mutable_objects(obj):
            if (path, symbol) in ALLOWED_STATICS:
                continue
            var = variable_of(symbol)
            verdict = declared_const(text, var)
            if verdict is None:
                # Not declared in the file: a header of the project, or one of
                # the platform's (not looked at).
                verdicts = [v for v in (declared_const(h, var) for h in headers.values()) if v is not None]
                if not verdicts:
                    continue
                verdict = all(verdicts)
            if not verdict:
                errors.append(f"{path}: mutable static {symbol}: keep it in task state "
                              "(kernel::TaskState) or make it const")
    return errors


def main(argv):
    if len(argv) != 4 or argv[3] not in ("layers", "headers", "statics"):
        print(__doc__, file=sys.stderr)
        return 2
    root, build, rule = os.path.abspath(argv[1]), os.path.abspath(argv[2]), argv[3]
    graph = Graph(root, build)
    if rule == "layers":
        errors = check_layers(root, graph)
    elif rule == "headers":
        errors = check_headers(root, graph, build)
    else:
        errors = check_statics(root, build)
    for e in errors:
        print(e)
    print(f"{rule}: {len(errors)} problem(s)")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
