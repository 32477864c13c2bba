#!/usr/bin/env python3
"""Checks the include directions between the source folders.

The allowed directions are the table in the README's layout section (between the lines
"<!-- layers -->" and "<!-- /layers -->"), one line per folder:

    VeltraneCore/venue -> VeltraneCore/{support text}
    VeltraneApp/shell  -> VeltraneCore/{support text marketdata} VeltraneApp/{platform}

A folder may include its own headers and those of the folders on its line; nothing else of the
project. A name is written with its library ("VeltraneCore/funding"), several of one library as
"VeltraneCore/{a b c}"; a bare name stands for the line's own library's folder of that name, else
the core's.

Each include is resolved to the file it really opens, with the search folders of the build's units
(compile_commands.json in the build folder: the including file's own folder first, then the unit's
folders in order), so that two folders of one name in the two libraries can never be taken for each
other. The check fails when a source includes a folder not on its line, when a folder has no line,
when an include opens different files in different units, when the table itself has a cycle (so no
folder can include one above it, directly or not), or when the table allows a direction that no include
takes (so the map never reads more coupled than the code is).

A second table (between "<!-- only -->" and "<!-- /only -->") names headers that only some folders may
include, although the table lets others include their folder:

    VeltraneApp/workspace/Workspace.h <- VeltraneApp/{application workspace}

The check fails when a source of any other folder opens such a header.

Usage: check_layers.py <source root> <configured build folder or its compilation database>
                       [--unused | --write-table]
  --unused       also lists the directions the table allows that no include takes, one a line
  --write-table  writes the table again, every name with its library, with each direction the includes
                 take added (and printed); a bare name that both libraries have a folder of stays the
                 folder of the library that the includes use (both when they use both)
"""

import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import include_paths  # noqa: E402

LIBRARIES = include_paths.LIBRARIES
ROW = re.compile(r'^\s*(?:(\w+)/)?(\w+)\s*->\s*(.*)$')
ONLY = re.compile(r'^\s*(\w+/\S+)\s*<-\s*(.*)$')
TARGET = re.compile(r'(\w+)/\{([^}]*)\}|(\w+)/(\w+)|(\w+)')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


def read_table(readme: pathlib.Path, unclear=None):
    """{"Library/folder": {"Library/folder", ...}}, in the table's order. A bare name on an application
    line that both libraries have a folder of is the application's; such names go into `unclear` as
    {line: {the core's node}} when it is given."""
    text = readme.read_text(encoding="utf-8")
    try:
        block = text.split("<!-- layers -->", 1)[1].split("<!-- /layers -->", 1)[0]
    except IndexError:
        raise SystemExit(f"{readme}: no <!-- layers --> table")
    rows = []
    for line in block.splitlines():
        match = ROW.match(line)
        if not match:
            continue
        library = match.group(1) or "VeltraneCore"
        if library not in LIBRARIES:
            raise SystemExit(f"{readme}: {library} is not a library ({line.strip()})")
        rows.append((library, match.group(2), match.group(3)))
    own = {(library, folder) for library, folder, _ in rows}
    table = {}
    for library, folder, targets in rows:
        names = set()
        for group, members, named_library, named, bare in TARGET.findall(targets.replace(",", " ")):
            if group:
                names.update(f"{group}/{member}" for member in members.split())
            elif named_library:
                names.add(f"{named_library}/{named}")
            elif bare and bare != "none":
                names.add(f"{library}/{bare}" if (library, bare) in own else f"VeltraneCore/{bare}")
                if unclear is not None and library != "VeltraneCore" and (library, bare) in own \
                        and (readme.parent / "VeltraneCore" / bare).is_dir():
                    unclear.setdefault(f"{library}/{folder}", set()).add(f"VeltraneCore/{bare}")
        table[f"{library}/{folder}"] = names
    return table


def read_only(readme: pathlib.Path):
    """{"Library/folder/Header.h": {"Library/folder", ...}}: the headers only the named folders may
    include (empty without the table)."""
    text = readme.read_text(encoding="utf-8")
    if "<!-- only -->" not in text:
        return {}
    block = text.split("<!-- only -->", 1)[1].split("<!-- /only -->", 1)[0]
    only = {}
    for line in block.splitlines():
        match = ONLY.match(line)
        if not match:
            continue
        names = set()
        for group, members, named_library, named, bare in TARGET.findall(match.group(2).replace(",", " ")):
            if group:
                names.update(f"{group}/{member}" for member in members.split())
            elif named_library:
                names.add(f"{named_library}/{named}")
            elif bare:
                raise SystemExit(f"{readme}: {bare} needs its library ({line.strip()})")
        if not (readme.parent / match.group(1)).is_file():
            raise SystemExit(f"{readme}: {match.group(1)} is no file of the tree ({line.strip()})")
        only[match.group(1)] = names
    return only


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


def folder_of(relative: str):
    """"Library/folder" of a file's path from the top of the tree, or None outside the libraries'
    folders (top-level files such as main.cpp sit above every folder)."""
    parts = relative.replace("\\", "/").split("/")
    if len(parts) < 3 or parts[0] not in LIBRARIES:
        return None
    return f"{parts[0]}/{parts[1]}"


def include_edges(root: pathlib.Path, build: pathlib.Path, errors, folders, opened_files=None):
    """{(source path from the top, "Library/folder" it includes)}, each include resolved to its file;
    adds every folder that holds a source to `folders`, and each (source, file opened) to
    `opened_files` when it is given."""
    lists = include_paths.search_lists(build)
    if build.is_file():
        build = build.parent
    generated = include_paths.generated_folders(lists, build)
    edges = set()
    for library in LIBRARIES:
        base = root / library
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            relative = path.relative_to(root).as_posix()
            if folder_of(relative) is None:
                continue
            folders.add(folder_of(relative))
            text = path.read_text(encoding="utf-8", errors="replace")
            for _, opening, include, _ in include_paths.INCLUDE.findall(text):
                try:
                    opened = include_paths.resolve(lists, str(path.parent), include, opening == '"')
                except include_paths.Ambiguous as error:
                    errors.append(f"{relative}: {error}")
                    continue
                if opened is None:
                    continue  # a system, Qt or generated schema header
                target_path = include_paths.library_path(opened, root, build, generated)
                target = folder_of(target_path) if target_path else None
                if target:
                    edges.add((relative, target))
                    if opened_files is not None:
                        opened_files.add((relative, target_path))
    return edges


def table_text(table):
    def group(library, names):
        folders = [name.split("/")[1] for name in names if name.startswith(library + "/")]
        if not folders:
            return None
        return f"{library}/{folders[0]}" if len(folders) == 1 else f"{library}/{{{' '.join(folders)}}}"

    order = list(table)
    width = max(len(node) for node in order)
    lines = []
    for node in order:
        ranked = sorted(table[node], key=lambda name: order.index(name) if name in order else len(order))
        groups = [g for g in (group(library, ranked) for library in LIBRARIES) if g]
        lines.append(f"    {node.ljust(width)} -> {' '.join(groups) if groups else '(none)'}")
    return "\n".join(lines) + "\n"


def write_table(root, build):
    readme = root / "README.md"
    unclear = {}
    table = read_table(readme, unclear)
    errors = []
    folders = set()
    edges = include_edges(root, build, errors, folders)
    if errors:
        for error in errors:
            print(error)
        return 1
    taken = {(folder_of(source), target) for source, target in edges if folder_of(source) != target}
    for row, core_nodes in unclear.items():
        for core_node in core_nodes:
            app_node = f"{row.split('/')[0]}/{core_node.split('/')[1]}"
            if (row, core_node) in taken and (row, app_node) not in taken:
                table[row].discard(app_node)
                print(f"the core's, not the application's: {row} -> {core_node}")
            if (row, core_node) in taken and core_node not in table[row]:
                table[row].add(core_node)
                print(f"added: {row} -> {core_node}")
    for folder, target in sorted(taken):
        if folder in table and target not in table[folder]:
            table[folder].add(target)
            print(f"added: {folder} -> {target}")
    for folder in sorted(folders - set(table)):
        print(f"{folder}: no line in the README's layer table (add one by hand)")
    text = readme.read_text(encoding="utf-8")
    head, rest = text.split("<!-- layers -->\n", 1)
    _, tail = rest.split("<!-- /layers -->", 1)
    readme.write_text(head + "<!-- layers -->\n" + table_text(table) + "<!-- /layers -->" + tail,
                      encoding="utf-8")
    return 0


def main(argv):
    parsed = include_paths.command_line(argv, {"--unused", "--write-table"}, 2, __doc__)
    if parsed is None:
        return 2
    flags, (root, build) = parsed
    root, build = pathlib.Path(root).resolve(), pathlib.Path(build).resolve()
    if "--write-table" in flags:
        return write_table(root, build)
    unused = "--unused" in flags
    table = read_table(root / "README.md")
    only = read_only(root / "README.md")
    database = build
    if build.is_file():
        database, build = build, build.parent
    errors = []

    cycle = find_cycle(table)
    if cycle:
        errors.append("the layer table has a cycle: " + " -> ".join(cycle))

    def name(node, seen_from):
        # Within one library the folder alone, across libraries with the library's name.
        library, folder = node.split("/")
        return folder if library == seen_from.split("/")[0] else node

    taken = set()
    folders = set()
    opened_files = set()
    edges = include_edges(root, database, errors, folders, opened_files)
    for source, header in sorted(opened_files):
        if header in only and folder_of(source) != folder_of(header) and folder_of(source) not in only[header]:
            errors.append(f"{source}: includes {header}, which only "
                          f"{' '.join(sorted(only[header]))} may include")
    missing_lines = {folder for folder in folders if folder not in table}
    for source, target in sorted(edges):
        folder = folder_of(source)
        allowed = table.get(folder)
        if target == folder or allowed is None:
            continue
        taken.add((folder, target))
        if target not in allowed:
            errors.append(f"{source}: includes {name(target, folder)}/, which {name(folder, folder)}/ "
                          f"may not include")
    errors.extend(f"{folder}: no line in the README's layer table" for folder in sorted(missing_lines))
    stale = [(folder, target) for folder in sorted(table) for target in sorted(table[folder])
             if (folder, target) not in taken]
    errors.extend(f"{folder} -> {target}: the layer table allows it, but no include takes it"
                  for folder, target in stale)
    for error in errors:
        print(error)
    if unused:
        for folder, target in stale:
            print(f"unused: {folder} -> {target}")
    if not errors:
        print(f"layers: {len(table)} folders, every include follows the table")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
