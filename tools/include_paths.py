"""Include resolution as the compiler does it, from a build's compile_commands.json.

A quoted include is looked up in the including file's own folder first, then along the unit's -iquote,
-I and -isystem folders in their order; an include in angle brackets only along the folders. The search
folders come from every unit of the build: a file that no unit names (a header, a bench or fuzz source
of another preset) is resolved with each distinct list, and the lists that find it must agree.
"""

import functools
import json
import os
import pathlib
import re
import shlex
import sys

INCLUDE = re.compile(r'^(\s*#\s*include\s*)([<"])([^">]+)([">])', re.MULTILINE)
LIBRARIES = ("VeltraneCore", "VeltraneApp")


class Ambiguous(Exception):
    pass


@functools.lru_cache(maxsize=None)
def _is_file(path: str) -> bool:
    return os.path.isfile(path)


def search_lists(build: pathlib.Path):
    """The distinct search-folder lists of the build's units, each a tuple of absolute folders. `build`
    is the build folder, or a compilation database of another name in it."""
    database = build if build.is_file() else build / "compile_commands.json"
    if not database.is_file():
        raise SystemExit(f"{database}: missing (configure the build first)")
    base = database.parent
    lists = set()
    for entry in json.loads(database.read_text(encoding="utf-8")):
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        directory = pathlib.Path(entry.get("directory", "."))
        if not directory.is_absolute():
            directory = base / directory
        folders = []
        index = 0
        while index < len(arguments):
            argument = arguments[index]
            for flag in ("-iquote", "-isystem", "-I"):
                if argument == flag and index + 1 < len(arguments):
                    folders.append(arguments[index + 1])
                    index += 1
                    break
                if argument.startswith(flag) and argument != flag:
                    folders.append(argument[len(flag):])
                    break
            index += 1
        resolved = tuple(os.path.normpath(os.path.join(directory, folder)) for folder in folders)
        if resolved:
            lists.add(resolved)
    return sorted(lists)


def resolve(lists, including_folder, text, quoted=True):
    """The one file the include opens, or None when no list finds it; Ambiguous when lists disagree."""
    found = set()
    for folders in lists:
        candidates = ([including_folder] if quoted and including_folder else []) + list(folders)
        for folder in candidates:
            path = os.path.normpath(os.path.join(folder, text))
            if _is_file(path):
                found.add(path)
                break
    if len(found) > 1:
        raise Ambiguous(f'"{text}" opens {", ".join(sorted(found))} depending on the unit')
    return next(iter(found), None)


def generated_folders(lists, build: pathlib.Path):
    """The libraries' generated folders on the search lists: {absolute folder: library}."""
    folders = {}
    for library in LIBRARIES:
        folder = os.path.normpath(build / library / "generated")
        if any(folder in each for each in lists):
            folders[folder] = library
    return folders


def library_path(path, root: pathlib.Path, build: pathlib.Path, generated):
    """The path of a project file from the top of the tree (generated files as their library's), or None
    when the file is not the project's own (system, Qt, generated schema, moc output)."""
    for folder, library in generated.items():
        if path.startswith(folder + os.sep):
            rest = os.path.relpath(path, folder)
            if rest.split(os.sep)[0] == library:
                return rest
            return os.path.join(library, rest)
    build_text = os.path.normpath(build)
    root_text = os.path.normpath(root)
    if build_text != root_text and path.startswith(build_text + os.sep):
        return None
    if path.startswith(root_text + os.sep):
        return os.path.relpath(path, root_text)
    return None


def command_line(argv, flags, count, usage):
    """(the flags given, the `count` other arguments), or None after printing the usage."""
    given = {a for a in argv[1:] if a in flags}
    rest = [a for a in argv[1:] if a not in flags]
    if len(rest) != count or any(a.startswith("--") for a in rest):
        print(usage, file=sys.stderr)
        return None
    return given, rest
