#!/usr/bin/env python3
"""Writes every include of the project's own headers from the top of the tree.

An include names the file with its library, as it stands under the source root
(`#include "VeltraneCore/support/Task.h"`, `#include "VeltraneApp/workspace/Workspace.h"`,
`#include "tests/app/LayoutCheck.h"`); the generated text-catalog headers take their library's name too
(`VeltraneCore/text/L10n.h`, generated under <build>/VeltraneCore/generated/VeltraneCore/text/). The
libraries then put only the source root on the search path, so a folder name that stands in both
libraries can never open the other one's header.

Each include is first resolved to the file it opens today, with the search folders of the configured
build (compile_commands.json; the generated headers must exist, e.g. after building the core once),
and rewritten only when every unit's folders agree on that file and the new spelling can open no other.
Anything else stops the script before it writes a byte. A second run changes nothing.

It rewrites the include lines of the sources (VeltraneCore, VeltraneApp, tests, bench, fuzz), the
headers that tests name in strings as an include writes them (the generator's tests), the headers the
build lists in CMake (precompiled headers, generated files' text), the generator's
templates (tools/generate_l10n.py), and the CMake folders that put the libraries on the search path.
A run of includes that was in order is put in order again under the new names.

Usage: name_library_includes.py [--check] <source root> <configured build folder>
  --check  only reports what would change (status 1 when something would)
"""

import os
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import include_paths  # noqa: E402

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}
SOURCE_TOPS = ("VeltraneCore", "VeltraneApp", "tests", "bench", "fuzz")
SKIPPED = ("tests/fixtures/", "node_modules/")
# The include tools themselves hold examples, not templates.
OWN = ("tools/name_library_includes.py", "tools/include_paths.py", "tools/check_layers.py",
       "tools/mirror_app_tests.py")
# An include written inside a string of a generator or a CMake file: "#include \"x/Y.h\"" or '#include "x/Y.h"'.
TEMPLATE_INCLUDE = re.compile(r'(#include\s*)(\\?")([^"\\%]+(?:%s)?[^"\\]*)(\\?")')
# A header named in a C++ string as an include writes it: "\"x/Y.h\"".
NAMED_HEADER = re.compile(r'\\"([A-Za-z0-9_]+/[A-Za-z0-9_/]+\.h)\\"')
# A header in angle brackets in a CMake list (precompiled headers).
CMAKE_ANGLE = re.compile(r'<([A-Za-z0-9_]+/[A-Za-z0-9_/]+\.h)>')

# The CMake lines that put the libraries' own folders on the search path, and their replacements.
CMAKE_EDITS = [
    ("VeltraneCore/CMakeLists.txt",
     "target_include_directories(veltrane_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})",
     "# Every include names its library from the top of the tree (\"VeltraneCore/support/Task.h\").\n"
     "target_include_directories(veltrane_core PUBLIC ${PROJECT_SOURCE_DIR})"),
    ("VeltraneCore/CMakeLists.txt",
     "set(VT_L10N_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/text)",
     "set(VT_L10N_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated/VeltraneCore/text)"),
    ("VeltraneApp/CMakeLists.txt",
     "target_include_directories(veltrane_app PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})",
     "target_include_directories(veltrane_app PUBLIC ${PROJECT_SOURCE_DIR})"),
    ("fuzz/CMakeLists.txt",
     "  target_include_directories(replay_${part} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})\n",
     ""),
]


class Refusal(Exception):
    pass


def tracked_files(root: pathlib.Path):
    import subprocess
    listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z"], check=True,
                            capture_output=True).stdout.decode("utf-8").split("\0")
    return [name for name in listed
            if name and name not in OWN and not any(part in name for part in SKIPPED)]


class Rewriter:
    def __init__(self, root: pathlib.Path, build: pathlib.Path):
        self.root = root.resolve()
        self.build = build.resolve()
        self.lists = include_paths.search_lists(self.build)
        self.generated = include_paths.generated_folders(self.lists, self.build)
        if not self.generated:
            raise SystemExit("no library's generated folder is on the build's search path")
        for folder in self.generated:
            if not any(path.is_file() for path in pathlib.Path(folder).rglob("*.h")):
                raise SystemExit(f"{folder}: no generated headers yet (build the core's text catalog first)")
        self.count = 0

    def new_text(self, where, folder, text, quoted):
        try:
            path = include_paths.resolve(self.lists, folder, text, quoted)
        except include_paths.Ambiguous as error:
            raise Refusal(f"{where}: {error}")
        if path is None:
            return None  # not found: a system header, Qt, moc output, the generated schema
        new = include_paths.library_path(path, self.root, self.build, self.generated)
        if new is None:
            return None
        new = new.replace(os.sep, "/")
        self.check_unique(where, folder, new, path, quoted)
        return new

    def check_unique(self, where, folder, new, path, quoted):
        """The new spelling must open `path` alone once the source root and the generated folders are the
        search path: no file of that name in the including folder or in another root."""
        generated_target = {}
        for generated, library in self.generated.items():
            generated_target[generated] = os.path.join(generated, new)
        candidates = [os.path.join(self.root, new)] + list(generated_target.values())
        if quoted and folder:
            candidates.insert(0, os.path.join(folder, new))
        opened = set()
        for candidate in candidates:
            candidate = os.path.normpath(candidate)
            if os.path.isfile(candidate):
                opened.add(candidate)
        # A generated header is found today at its old place; after the move it sits at the new one.
        moved = any(path.startswith(g + os.sep) for g in self.generated)
        if moved:
            opened.discard(path)
        else:
            opened.discard(os.path.normpath(path))
        if opened:
            raise Refusal(f'{where}: "{new}" would also find {", ".join(sorted(opened))}')

    def rewrite_source(self, name, text):
        folder = str(self.root / pathlib.Path(name).parent)

        def replace(match):
            lead, opening, include, closing = match.groups()
            quoted = opening == '"'
            new = self.new_text(f"{name}: {include}", folder, include, quoted)
            if new is None or new == include:
                return match.group(0)
            self.count += 1
            return f"{lead}{opening}{new}{closing}"

        new_text = keep_sorted(text, include_paths.INCLUDE.sub(replace, text))
        if name.startswith("tests/"):
            new_text = NAMED_HEADER.sub(lambda match: self.named_header(name, match), new_text)
        return new_text

    def named_header(self, name, match):
        """A header named in a test's string as an include names it (the generator's tests): the file it
        opens, else its folder, which must be one folder of one library."""
        include = match.group(1)
        new = self.new_text(f"{name}: {include}", None, include, False)
        if new is None:
            head = self.new_folder(f"{name}: {include}", include.rsplit("/", 1)[0])
            new = f"{head}/{include.rsplit('/', 1)[1]}" if head else None
        if new is None or new == include:
            return match.group(0)
        self.count += 1
        return f'\\"{new}\\"'

    def rewrite_template(self, name, text):
        """Includes written inside strings: no including folder (the file is written elsewhere), and a
        %s names any header of a folder, which must then be one folder of one library."""

        def replace(match):
            lead, opening, include, closing = match.groups()
            if "%s" in include:
                head = include.rsplit("/", 1)[0]
                new_head = self.new_folder(f"{name}: {include}", head)
                if new_head is None or new_head == head:
                    return match.group(0)
                self.count += 1
                return f"{lead}{opening}{new_head}/{include.rsplit('/', 1)[1]}{closing}"
            new = self.new_text(f"{name}: {include}", None, include, False)
            if new is None or new == include:
                return match.group(0)
            self.count += 1
            return f"{lead}{opening}{new}{closing}"

        return TEMPLATE_INCLUDE.sub(replace, text)

    def new_folder(self, where, head):
        found = set()
        for folders in self.lists:
            for folder in folders:
                path = os.path.normpath(os.path.join(folder, head))
                if os.path.isdir(path):
                    found.add(path)
                    break
        found = {path for path in found
                 if include_paths.library_path(path + os.sep + "x", self.root, self.build, self.generated)}
        if len(found) > 1:
            raise Refusal(f"{where}: the folder {head}/ is {', '.join(sorted(found))} depending on the unit")
        if not found:
            return None
        path = next(iter(found))
        new = include_paths.library_path(path + os.sep + "x", self.root, self.build, self.generated)
        return os.path.dirname(new).replace(os.sep, "/")

    def rewrite_cmake(self, name, text):
        def replace(match):
            include = match.group(1)
            new = self.new_text(f"{name}: <{include}>", None, include, False)
            if new is None or new == include:
                return match.group(0)
            self.count += 1
            return f"<{new}>"

        lines = []
        for line in text.splitlines(keepends=True):
            line = CMAKE_ANGLE.sub(replace, line)
            lines.append(self.rewrite_template(name, line) if "#include" in line else line)
        return "".join(lines)


QUOTED_LINE = re.compile(r'^\s*#\s*include\s*"([^"]+)"\s*$')


def include_blocks(lines):
    """(start, end) of each run of two or more consecutive quoted-include lines."""
    blocks, start = [], None
    for index, line in enumerate(lines + [""]):
        if QUOTED_LINE.match(line):
            start = index if start is None else start
            continue
        if start is not None and index - start >= 2:
            blocks.append((start, index))
        start = None
    return blocks


def keep_sorted(old_text, new_text):
    """A run of includes that was in order stays in order under the new names; any other run keeps its
    order, which may be deliberate."""
    old_lines, new_lines = old_text.split("\n"), new_text.split("\n")
    if len(old_lines) != len(new_lines):
        return new_text
    for start, end in include_blocks(old_lines):
        old_names = [QUOTED_LINE.match(line).group(1) for line in old_lines[start:end]]
        if old_names != sorted(old_names):
            continue
        block = new_lines[start:end]
        new_lines[start:end] = sorted(block, key=lambda line: QUOTED_LINE.match(line).group(1))
    return "\n".join(new_lines)


def apply_cmake_edits(root: pathlib.Path, contents):
    for name, old, new in CMAKE_EDITS:
        text = contents.get(name)
        if text is None:
            text = (root / name).read_text(encoding="utf-8")
        if old in text:
            text = text.replace(old, new, 1)
        elif new and new not in text:
            raise Refusal(f"{name}: neither the line {old!r} nor its replacement is there")
        contents[name] = text


def main(argv):
    parsed = include_paths.command_line(argv, {"--check"}, 2, __doc__)
    if parsed is None:
        return 2
    check = "--check" in parsed[0]
    root = pathlib.Path(parsed[1][0]).resolve()
    rewriter = Rewriter(root, pathlib.Path(parsed[1][1]))
    contents = {}
    try:
        for name in tracked_files(root):
            path = root / name
            if not path.is_file():
                continue  # deleted in the working tree
            top = name.split("/", 1)[0]
            suffix = path.suffix
            if suffix in SOURCE_SUFFIXES and top in SOURCE_TOPS:
                kind = rewriter.rewrite_source
            elif path.name == "CMakeLists.txt" or suffix == ".cmake":
                kind = rewriter.rewrite_cmake
            elif name.startswith("tools/") and suffix == ".py" and "#include" in path.read_text(encoding="utf-8"):
                kind = rewriter.rewrite_template
            else:
                continue
            text = path.read_text(encoding="utf-8")
            new = kind(name, text)
            if new != text:
                contents[name] = new
        apply_cmake_edits(root, contents)
    except Refusal as refusal:
        print(f"refused, nothing written: {refusal}", file=sys.stderr)
        return 1
    changed = {name: text for name, text in contents.items()
               if (root / name).read_text(encoding="utf-8") != text}
    for name in sorted(changed):
        print(("would change " if check else "changed ") + name)
    print(f"{rewriter.count} includes rewritten in {len(changed)} files" if not check
          else f"{rewriter.count} includes to rewrite in {len(changed)} files")
    if check:
        return 1 if changed else 0
    for name, text in changed.items():
        (root / name).write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
