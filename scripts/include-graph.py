#!/usr/bin/env python3
"""Checks the include graph of the sources against the layers of docs/architecture.md.

Every #include "..." of a source file must name a file of the repository, of a folder its own
folder may include or listed before it in its own folder (a header and its .cpp count as one
file); a folder's *_test.cpp and main.cpp stand above its files and may include tests/support/
as well. The graph must have no cycle. Prints each fault as FILE:LINE: ... and exits 1 when
there is one; --list prints every include edge as it checks.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOC = os.path.join(ROOT, "docs", "architecture.md")
SOURCE_ENDINGS = (".h", ".cpp", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
TESTS_SUPPORT = "tests/support"


def read_layers():
    """The rows of the layers table: folder -> (folders it may include, its files lowest first)."""
    layers = {}
    with open(DOC, encoding="utf-8") as doc:
        in_table = False
        for line in doc:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if cells[:3] == ["folder", "may include", "files, lowest first"]:
                in_table = True
                continue
            if not in_table:
                continue
            if not line.startswith("|"):
                break
            if set(cells[0]) <= set("-"):
                continue
            names = lambda cell: [n.strip("`/ ") for n in cell.split(",") if n.strip()]
            folder = names(cells[0])[0]
            layers[folder] = (set(names(cells[1])), names(cells[2]))
    if not layers:
        sys.exit(f"docs/architecture.md: no layers table (a row 'folder | may include | files, lowest first')")
    return layers


def source_files():
    for folder, dirs, files in os.walk(ROOT):
        rel = os.path.relpath(folder, ROOT)
        dirs[:] = [d for d in dirs
                   if not d.startswith(".") and d != "build" and not d.startswith("build-")
                   and d != "corpus"]
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                yield ("" if rel == "." else rel + "/") + name


def stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def main():
    listing = "--list" in sys.argv[1:]
    layers = read_layers()
    faults = []
    graph = {}

    def rank(path):
        """Place of a file in its folder's row; None for the files above the row (tests, main)."""
        folder, name = os.path.dirname(path), stem(path)
        if name.endswith("_test") or name == "main":
            return None
        order = layers[folder][1]
        for i, entry in enumerate(order):
            if entry == name or ("*" in entry and re.fullmatch(entry.replace("*", ".*"), name)):
                return i
        return -1

    for path in source_files():
        folder = os.path.dirname(path)
        if folder not in layers:
            faults.append(f"{path}:1: the folder {folder or '.'}/ has no row in docs/architecture.md")
            continue
        own = rank(path)
        if own == -1:
            faults.append(f"{path}:1: {stem(path)} is not among the files of {folder}/ in docs/architecture.md")
            continue
        may = layers[folder][0]
        if own is None:
            may = may | {TESTS_SUPPORT}
        graph.setdefault(path, [])
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                where = f"{path}:{number}: includes {target}"
                if listing:
                    print(f"{path} -> {target}")
                if not os.path.isfile(os.path.join(ROOT, target)):
                    faults.append(f"{where}, which is no file of the repository (name it from the root)")
                    continue
                graph[path].append((target, number))
                to_folder = os.path.dirname(target)
                if to_folder != folder:
                    if to_folder not in may:
                        faults.append(f"{where}: {folder}/ does not include {to_folder}/")
                    continue
                to_rank = rank(target)
                if stem(target) == stem(path):
                    continue
                if to_rank is None:
                    faults.append(f"{where}: nothing includes a test or a main")
                elif to_rank == -1:
                    pass  # reported where that file is read
                elif own is not None and to_rank >= own:
                    faults.append(f"{where}: {stem(target)} comes after {stem(path)} in {folder}/")

    # Cycles, in case the table's order ever allowed one.
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for target, number in graph.get(node, []):
            if state.get(target) == "open":
                cycle = trail[trail.index(target):] + [target] if target in trail else [node, target]
                faults.append(f"{node}:{number}: includes {target}: cycle {' -> '.join(cycle)}")
            elif target not in state:
                visit(target, trail + [target])
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            visit(node, [node])

    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include fault(s); the layers are declared in docs/architecture.md")
        return 1
    print(f"include graph: {len(graph)} files, no upward include, no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
