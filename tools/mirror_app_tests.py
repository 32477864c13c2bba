#!/usr/bin/env python3
"""Moves the application's tests into folders that mirror VeltraneApp/ (git mv).

Each tests/app/<Name>Tests.cpp goes to tests/app/<folder>/, the folder of the header it tests (the tests
of a shared fixture tests/app/<Name>.h stay beside it):
  1. the application header it includes whose name is the longest start of <Name>
     (MarketDataServiceCatalogTests.cpp includes VeltraneApp/marketdata/MarketDataService.h);
  2. else any application header whose name is the longest start of <Name>;
  3. else such a header that the shared fixtures it includes (tests/app/*.h) include;
  4. else the one folder of the headers that share the most leading words with <Name>, two at least,
     among those it and its fixtures include, then among all;
  5. else the application folder whose name is the longest start of <Name> (ActivityScreenshots: activity/);
     else the one folder of the headers it and its fixtures include that share its first word;
  6. else the application folder it includes most often, then with its fixtures (a tie stops the script);
the few that no rule tells apart are named in CHOSEN below.
The shared fixtures (*.h) and the test program's main stay in tests/app/, where every test includes them
from the top of the tree; tests/CMakeLists.txt finds the tests in any folder below tests/app/, so the
test program, its combined units and the suites' names stay as they were. The script stops before it
moves anything when a test includes a file by its name alone (run tools/name_library_includes.py first)
or when a test's subject is unclear. A second run moves nothing.

Usage: mirror_app_tests.py [--dry-run] <source root>
"""

import collections
import pathlib
import re
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import include_paths  # noqa: E402

# Tests whose subject no rule below tells apart, with the folder of what they test.
CHOSEN = {
    "LocalCrashReports": "platform",  # the crash handler's reports, which the shell's controller switches
    "OverlayScreenshots": "ticket",  # the order confirmation and cancel overlays
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def app_headers(root: pathlib.Path):
    """{header name without .h: {folder}} of every application header below a subsystem folder."""
    headers = collections.defaultdict(set)
    for path in (root / "VeltraneApp").glob("*/**/*.h"):
        headers[path.stem].add(path.relative_to(root / "VeltraneApp").parts[0])
    return headers


def app_folder(root: pathlib.Path, include: str):
    """The application folder an include names, or None."""
    parts = include.split("/")
    if parts[0] == "VeltraneApp" and len(parts) >= 3:
        return parts[1], pathlib.Path(parts[-1]).stem
    return None


def longest_start(name, candidates):
    best = [c for c in candidates if name.startswith(c)]
    if not best:
        return None
    length = max(len(c) for c in best)
    return [c for c in best if len(c) == length]


def app_includes(root: pathlib.Path, path: pathlib.Path, fixtures=True):
    """[(folder, header name)] of the application headers a test includes; with `fixtures`, also those
    of the shared fixtures (tests/app/*.h) it includes, one level down."""
    found = []
    for include in INCLUDE.findall(path.read_text(encoding="utf-8")):
        if "/" not in include:
            raise SystemExit(f"{path}: includes \"{include}\" by its name alone; "
                             "run tools/name_library_includes.py first")
        named = app_folder(root, include)
        if named:
            found.append(named)
        elif fixtures and include.startswith("tests/app/") and (root / include).is_file():
            found.extend(app_includes(root, root / include, fixtures=False))
    return found


class Unclear(Exception):
    pass


def camel_words(name):
    return re.findall(r"[A-Z0-9]+(?![a-z])|[A-Z0-9]?[a-z]+", name)


def common_words(a, b):
    count = 0
    for left, right in zip(a, b):
        if left != right:
            break
        count += 1
    return count


def subject(root: pathlib.Path, path: pathlib.Path, headers, folders):
    name = path.name[: -len("Tests.cpp")]
    if name in CHOSEN:
        return CHOSEN[name], "chosen in this script"
    if (path.parent / f"{name}.h").is_file():
        return None, f"tests the shared fixture {name}.h"
    direct = app_includes(root, path, fixtures=False)
    through_fixtures = app_includes(root, path)
    for included, how in ((direct, "includes"), (None, "named after"), (through_fixtures, "its fixture includes")):
        if included is None:
            by_stem = headers
        else:
            by_stem = collections.defaultdict(set)
            for folder, stem in included:
                by_stem[stem].add(folder)
        best = longest_start(name, by_stem)
        if best and len(best) == 1 and len(by_stem[best[0]]) == 1:
            return next(iter(by_stem[best[0]])), f"{how} {best[0]}.h"
    words = camel_words(name)
    fixture_stems = collections.defaultdict(set)
    for folder, stem in through_fixtures:
        fixture_stems[stem].add(folder)

    def sharing(candidates, least):
        shared = {stem: common_words(words, camel_words(stem)) for stem in candidates}
        most = max(shared.values(), default=0)
        if most >= least:
            nearest = set().union(*(candidates[stem] for stem, count in shared.items() if count == most))
            if len(nearest) == 1:
                stems = ", ".join(sorted(stem for stem, count in shared.items() if count == most))
                return next(iter(nearest)), f"shares {most} leading words with {stems}"
        return None

    found = sharing(fixture_stems, 2) or sharing(headers, 2)
    if found:
        return found
    best = longest_start(name.lower(), folders)
    if best and len(best) == 1:
        return best[0], f"named after the folder {best[0]}/"
    found = sharing(fixture_stems, 1)
    if found:
        return found
    for included, how in ((direct, "includes"), (through_fixtures, "with its fixtures includes")):
        counts = collections.Counter(folder for folder, _ in included)
        ranked = counts.most_common()
        if ranked and (len(ranked) == 1 or ranked[0][1] > ranked[1][1]):
            return ranked[0][0], f"{how} {ranked[0][0]}/ most ({ranked[0][1]} headers)"
    raise Unclear(f"{path.relative_to(root)}: no one subject folder ({dict(counts) or 'no application header'})")


def main(argv):
    parsed = include_paths.command_line(argv, {"--dry-run"}, 1, __doc__)
    if parsed is None:
        return 2
    flags, (root,) = parsed
    dry_run, root = "--dry-run" in flags, pathlib.Path(root).resolve()
    base = root / "tests" / "app"
    headers = app_headers(root)
    own_folders = {p.name for p in (root / "VeltraneApp").iterdir() if p.is_dir()}
    moves = []
    unclear = []
    for path in sorted(base.glob("*Tests.cpp")):
        try:
            folder, reason = subject(root, path, headers, own_folders)
        except Unclear as error:
            unclear.append(str(error))
            continue
        if folder is None:
            print(f"{path.relative_to(root)} stays ({reason})")
            continue
        if folder not in own_folders:
            raise SystemExit(f"{path}: {folder}/ is not a folder of VeltraneApp/")
        moves.append((path, base / folder / path.name, reason))
    if unclear:
        print("\n".join(unclear) + "\nnothing moved: name their folders in CHOSEN", file=sys.stderr)
        return 1
    for source, target, reason in moves:
        print(f"{source.relative_to(root)} -> {target.relative_to(root)}  ({reason})")
    print(f"{len(moves)} tests to move" if dry_run else f"{len(moves)} tests moved")
    if dry_run:
        return 0
    for source, target, _ in moves:
        target.parent.mkdir(exist_ok=True)
        subprocess.run(["git", "-C", str(root), "mv", str(source.relative_to(root)),
                        str(target.relative_to(root))], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
