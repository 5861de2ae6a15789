#!/usr/bin/env python3
"""Checks that includes point down the layers, so an upward include fails CI even though every
library exports the project root as its include path.

The program: platform < net < links < app < ui < program (platform/qt only from ui and program
and from platform/qt itself). The service (cloud/) uses only platform (without Qt), the pure
codecs of links/ and itself, and its folders include each other without a loop; its composition
root (cloud_service.*, main.cpp) may include any of them. Tests and benchmarks may include
anything.
"""
import collections
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
LAYERS = ["platform", "net", "links", "app", "ui", "program"]
# A header CMake writes into the build tree: the default service addresses.
GENERATED = {"xl"}
CLOUD_ROOT = {"cloud/cloud_service.cpp", "cloud/cloud_service.h", "cloud/main.cpp"}
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def codec_headers():
    """The headers of xl_codecs, the part of links/ the service shares."""
    cmake = (ROOT / "links" / "CMakeLists.txt").read_text()
    block = re.search(r"add_library\(xl_codecs STATIC(.*?)\)", cmake, re.S).group(1)
    names = {f"links/{s[:-4]}.h" for s in block.split() if s.endswith(".cpp")}
    return names | {"links/codecs.h"}


def sources():
    listed = subprocess.check_output(["git", "ls-files", "*.cpp", "*.h"], cwd=ROOT, text=True)
    for name in listed.split():
        if name.split("/")[0] not in ("tests", "bench"):
            yield name


def includes(name):
    for number, line in enumerate((ROOT / name).read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if match and "/" in match.group(1):
            yield number, match.group(1)


def program_problem(name, target):
    top, wanted = name.split("/")[0], target.split("/")[0]
    if wanted == "cloud":
        return "the program does not include the service"
    if wanted in GENERATED:
        return None if LAYERS.index(top) >= LAYERS.index("app") else "generated header below app"
    if wanted not in LAYERS:
        return None  # a folder of its own layer's, or a third-party header
    if LAYERS.index(wanted) > LAYERS.index(top):
        return f"{top} is below {wanted}"
    qt_user = top in ("ui", "program") or name.startswith("platform/qt/")
    if target.startswith("platform/qt/") and not qt_user:
        return "only ui, program and platform/qt use platform/qt"
    return None


def cloud_problem(target, codecs):
    wanted = target.split("/")[0]
    if wanted == "cloud":
        return None
    if wanted == "platform":
        return "the service does not use Qt" if target.startswith("platform/qt/") else None
    if wanted == "links":
        return None if target in codecs else "the service uses only the codecs of links/"
    if wanted in LAYERS or wanted in GENERATED:
        return f"the service does not include {wanted}/"
    return None


def cloud_folder(name):
    parts = name.split("/")
    return parts[1] if len(parts) > 2 else "."


def cloud_loops(edges):
    """Folders of cloud/ that include each other in a loop (strongly connected components)."""
    index, low, stack, on_stack, loops = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in edges[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                loops.append(sorted(component))

    for v in list(edges):
        if v not in index:
            visit(v)
    return loops


def main():
    codecs = codec_headers()
    problems = []
    edges = collections.defaultdict(set)
    witness = {}
    for name in sources():
        top = name.split("/")[0]
        for number, target in includes(name):
            if top == "cloud":
                problem = cloud_problem(target, codecs)
                if target.startswith("cloud/") and name not in CLOUD_ROOT:
                    a, b = cloud_folder(name), cloud_folder(target)
                    if a != b:
                        edges[a].add(b)
                        witness.setdefault((a, b), f"{name}:{number}")
            elif top in LAYERS:
                problem = program_problem(name, target)
            else:
                continue
            if problem:
                problems.append(f"{name}:{number}: includes {target}: {problem}")
    for loop in cloud_loops(edges):
        steps = [f"{a} -> {b} ({witness[(a, b)]})" for a in loop for b in loop if (a, b) in witness]
        problems.append("cloud folders include each other in a loop: " + "; ".join(steps))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include problem(s)")
        return 1
    print("includes point down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
