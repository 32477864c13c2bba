#!/usr/bin/env python3
"""Groups a program's or library's sources into combined units (read by cmake/CombinedTests.cmake).

    combine_tests.py ROOT OUTPUT_PREFIX BATCH [--open-groups N] SOURCE...

Writes OUTPUT_PREFIX<N>.cpp for each group (rewritten only when its list changes) and prints their
paths, one per line. Sources are taken in the order given; a source joins the newest of the last few
(N, default 8) groups that is not full and in which no name would clash, or starts a group. The sources of one unit
share their file-local names, and a name one source defines at file scope would be found by another
source's use of a name it means from a header: mostly refused by the compiler (two definitions, an
ambiguous name), but a helper function with a better-fitting overload, or an alias or constant in a
nearer scope, is taken silently. So a source never joins a group in which another source defines a name
that it uses, or uses a name that it defines (one alias that both define alike is shared, and a name
the other declares itself is its own, except a macro's). Names are read from the text: what a source
defines at the start of a line (file scope, in this tree's layout; a member of a class defined out of
line is none of the file's own names) and the macros it defines, and every name it uses outside a
member or qualified access.
"""
import pathlib
import re
import sys

COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
STRING = re.compile(r'R"([^(]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|(?<![0-9A-Fa-f])\'(?:\\.|[^\'\\\n])*\'', re.S)
KEYWORDS = {
    "const", "constexpr", "inline", "static", "if", "for", "while", "switch", "return", "sizeof", "alignof",
    "decltype", "catch", "static_assert",
    "co_await", "co_return", "co_yield", "noexcept", "operator", "defined", "requires", "template",
    "TEST", "TEST_F", "TEST_P", "TYPED_TEST", "INSTANTIATE_TEST_SUITE_P", "namespace", "public", "private",
    "protected",
}
TYPE_DEFINITION = re.compile(r"^(?:struct|class|enum(?:\s+class)?|union)\s+(\w+)")
ALIAS = re.compile(r"^using\s+(\w+)\s*=\s*([^;]*);")
SKIPPED = ("namespace", "using namespace", "extern", "TEST", "INSTANTIATE", "template", "static_assert", "#")
USE = re.compile(r"(?<![\w.:])(?<!->)(\w+)")
CALL = re.compile(r"(?<![\w.:])(?<!->)(\w+)\s*\(")
MEMBER_ACCESS = re.compile(r"(?:\.|->|::)\s*\w+")
INCLUDE = re.compile(r"^[ \t]*#[ \t]*include[^\n]*", re.M)
MACRO = re.compile(r"^\s*#\s*define\s+(\w+)")
LOCAL_TYPE = re.compile(r"\b(?:struct|class|enum|using)\s+(\w+)\s*[{=:;]")
LOCAL_VARIABLE = re.compile(r"[\w>&*]\s+(\w+)\s*[=;,){(\[]")


def names(path):
    """What a source defines at file scope (name: kind, with an alias's target) and how it uses names."""
    # An included header's path names nothing (`#include <boost/asio/ip/tcp.hpp>` uses no `tcp`).
    text = INCLUDE.sub(" ", STRING.sub('""', COMMENT.sub(" ", path.read_text())))
    defined = {}
    for line in text.splitlines():
        macro = MACRO.match(line)
        if macro:
            defined[macro.group(1)] = ("macro", None)
            continue
        if not line or line[0] in " \t}{)" or line.startswith(SKIPPED):
            continue
        alias = ALIAS.match(line)
        if alias:
            defined[alias.group(1)] = ("type", alias.group(2).strip())
            continue
        if line.startswith("using "):
            continue
        kind = TYPE_DEFINITION.match(line)
        if kind:
            defined[kind.group(1)] = ("type", None)
            continue
        # A function (its name before the first parenthesis) or a variable (before "=", "{" or ";").
        head, mark = re.match(r"([^=({;]*)(.?)", line).groups()
        words = re.findall(r"\w+", head)
        if re.search(r"::\s*~?\w+\s*$", head):
            continue
        if words and words[-1] not in KEYWORDS:
            defined[words[-1]] = ("function" if mark == "(" else "variable", None)
    # A member or qualified name leaves a mark that is no name: `perp.array()` calls no `perp`.
    unqualified = MEMBER_ACCESS.sub(" ; ", text)
    return {
        "defined": defined,
        "used": set(USE.findall(unqualified)),
        "called": set(CALL.findall(unqualified)),
        "types": set(LOCAL_TYPE.findall(text)),
        "variables": set(LOCAL_VARIABLE.findall(text)),
    }


def takes(owner, other):
    """Whether a name `owner` defines could be the one `other` means by a name of its own."""
    for name, (kind, target) in owner["defined"].items():
        if kind == "function":
            if name in other["called"]:
                return True
        elif name in other["used"]:
            mine = other["defined"].get(name)
            if kind == "type" and target is not None and mine == ("type", target):
                continue  # one alias, defined alike by both
            if kind != "macro" and mine is None and name in (other["types"] if kind == "type" else other["variables"]):
                continue  # the other source declares its own, in a nearer scope
            return True
    return False


# A source that clashes with the newest group may join one of the few before it: neighbours still
# share a unit, and a family of sources that each define the same helper (a string conversion of their
# own, say) does not leave every one of them alone in a unit.
OPEN_GROUPS = 8


def clashes(a, b):
    return takes(a, b) or takes(b, a)


def main():
    root = pathlib.Path(sys.argv[1])
    prefix = sys.argv[2]
    batch = int(sys.argv[3])
    arguments = sys.argv[4:]
    open_groups = OPEN_GROUPS
    if arguments[:1] == ["--open-groups"]:
        open_groups = int(arguments[1])
        arguments = arguments[2:]
    sources = [pathlib.Path(p) for p in arguments]
    groups = []
    for source in sources:
        entry = (source, names(source))
        for group in reversed(groups[-open_groups:]):
            if len(group) < batch and not any(clashes(entry[1], other[1]) for other in group):
                group.append(entry)
                break
        else:
            groups.append([entry])
    for index, group in enumerate(groups):
        unit = pathlib.Path(f"{prefix}{index}.cpp")
        content = "// Generated by cmake/CombinedTests.cmake: neighbouring sources compiled as one unit.\n"
        content += "".join(f'#include "{source.relative_to(root).as_posix()}"\n' for source, _ in group)
        if not unit.exists() or unit.read_text() != content:
            unit.parent.mkdir(parents=True, exist_ok=True)
            unit.write_text(content)
        print(unit)


if __name__ == "__main__":
    main()
