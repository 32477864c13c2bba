#!/usr/bin/env python3
"""Checks the include directions between the source folders.

The allowed directions are the table in the README's layout section (between the lines
"<!-- layers -->" and "<!-- /layers -->"), one line per folder:

    venue      -> support text

A folder may include its own headers and those of the folders on its line; nothing else of the
project. A name on a line stands for the line's own library's folder of that name, else the core's;
"VeltraneCore:name" names the core's folder where the application has one of the same name. The check fails when a source includes a folder not on its line, when a folder has no line,
or when the table itself has a cycle (so no folder can include one above it, directly or not).

Usage: check_layers.py <source root>
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/', re.MULTILINE)
ROW = re.compile(r'^\s*(?:(\w+):)?(\w+)\s*->\s*(.*)$')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


def read_table(readme: pathlib.Path):
    text = readme.read_text(encoding="utf-8")
    try:
        block = text.split("<!-- layers -->", 1)[1].split("<!-- /layers -->", 1)[0]
    except IndexError:
        raise SystemExit(f"{readme}: no <!-- layers --> table")
    table = {}
    for line in block.splitlines():
        match = ROW.match(line)
        if not match:
            continue
        library = match.group(1) or "VeltraneCore"
        folder = match.group(2)
        targets = [t for t in match.group(3).replace(",", " ").split() if t not in ("(none)", "-")]
        table[(library, folder)] = set(targets)
    return table


def find_cycle(table):
    """Returns one cycle of the table as a list of nodes, or None."""
    state = {}

    def visit(node, path):
        state[node] = "open"
        for target in sorted(table.get(node, ())):
            if state.get(target) == "open":
                return path[path.index(target):] + [target] if target in path else [node, target]
            if target not in state:
                found = visit(target, path + [target])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(table):
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1])
    table = read_table(root / "README.md")
    errors = []

    # Directions between folders of one library are the table's; a folder name stands for the core's
    # folder of that name unless it is one of the app's own.
    def node(library, target):
        if ":" in target:
            return target.replace(":", "/", 1)
        return f"{library}/{target}" if (library, target) in table else f"VeltraneCore/{target}"

    graph = {}
    for (library, folder), targets in table.items():
        graph[f"{library}/{folder}"] = {node(library, t) for t in targets}
    cycle = find_cycle(graph)
    if cycle:
        errors.append("the layer table has a cycle: " + " -> ".join(cycle))

    for library in ("VeltraneCore", "VeltraneApp"):
        base = root / library
        if not base.is_dir():
            continue
        own = {p.name for p in base.iterdir() if p.is_dir()}
        core = {p.name for p in (root / "VeltraneCore").iterdir() if p.is_dir()}
        for path in sorted(base.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            relative = path.relative_to(base)
            if len(relative.parts) < 2:
                continue  # top-level files (main.cpp) sit above every folder
            folder = relative.parts[0]
            allowed = table.get((library, folder))
            if allowed is not None:
                allowed = {t.split(":")[-1] for t in allowed}
            if allowed is None:
                errors.append(f"{library}/{folder}: no line in the README's layer table")
                continue
            for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                if target == folder or (target not in own and target not in core):
                    continue  # own folder, or not a project folder (generated text/, system headers)
                if target not in allowed:
                    errors.append(f"{library}/{relative}: includes {target}/, which {folder}/ may not include")
    for error in errors:
        print(error)
    if not errors:
        print(f"layers: {len(table)} folders, every include follows the table")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
