#!/usr/bin/env python3
"""Generates the L10n accessors of the text catalog from its data file.

Usage: generate_l10n.py CATALOG.json OUTPUT_DIR
       generate_l10n.py --list-headers CATALOG.json

Writes OUTPUT_DIR/l10n/<Namespace>.h (the accessors of one top-level namespace), OUTPUT_DIR/L10nLookup.h
(allEntries and findEntry), OUTPUT_DIR/L10n.h (all of them) and OUTPUT_DIR/L10n.cpp. A file is rewritten
only when its text changes. The build runs this on every change of the data file, and the generated code
is never checked in, so the data file stays the one source of every text. --list-headers prints the
namespace headers' paths, relative to OUTPUT_DIR, one a line, for the build's list of outputs.

The data file is refused (exit status 1, one line per fault on standard error, nothing written) when:
- an entry lacks a field, has an unknown field or a field of the wrong type;
- a namespace or member is not a valid name, or two entries share a key or an accessor;
- a key breaks the key rule (namespace components with their first letter lowered, joined by ".",
  then "." and the member); an entry marked "legacyKey" may differ from that key in letter case only;
- "accessor" is given and is not true or false (false: the entry is looked up by its key alone, through
  L10n::findEntry, and gets no accessor);
- "formatKey" is given and is not true or false, or is true on an entry whose key is not its English
  text or that has an accessor (a format keyed by itself, such as "%lld", is looked up by that text and
  is exempt from the key rule);
- a static text holds a placeholder other than "%%";
- a formatted text's placeholders do not match its arguments in number, order and kind;
- a plural entry is not one count argument with a default "Plural format key: \"...\"" naming one
  plural variable, or its English forms are not valid.

Only the Python standard library is used.
"""

import json
import os
import re
import sys

ARGUMENT_KINDS = ("value", "count")
PLURAL_CATEGORIES = ("zero", "one", "two", "few", "many", "other")
ENTRY_FIELDS = {"namespace", "member", "key", "kind", "args", "english", "forms", "legacyKey", "accessor",
                "formatKey"}
PLURAL_PREFIX = 'Plural format key: "'

CPP_KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t
class compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield
decltype default delete do double dynamic_cast else enum explicit export extern false float for friend
goto if inline int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private
protected public register reinterpret_cast requires return short signed sizeof static static_assert
static_cast struct switch template this thread_local throw true try typedef typeid typename union
unsigned using virtual void volatile wchar_t while xor xor_eq final override import module
""".split())

NAMESPACE_COMPONENT = re.compile(r"[A-Z][A-Za-z0-9]*\Z")
MEMBER_NAME = re.compile(r"[a-z][A-Za-z0-9]*\Z")


class CatalogError(Exception):
    pass


# --- Placeholders -------------------------------------------------------------------------------
# The same grammar as the runtime formatter (text/TextFormat.cpp):
#   "%%"            one percent sign
#   "%@", "%d"      the next argument, as text or as a decimal integer ("%lld" is "%d")
#   "%N$@", "%N$d"  argument N (1-based)
#   "%#@name@"      the plural variable (takes the next argument, a count)
# Anything else after "%" is malformed. One text never mixes sequential and positional references.

def parse_placeholders(text):
    """Returns the list of references (argument index from 0, conversion) or raises ValueError."""
    refs = []
    sequential = positional = False
    next_index = 0
    i = 0
    n = len(text)
    while i < n:
        if text[i] != "%":
            i += 1
            continue
        if i + 1 >= n:
            raise ValueError("a lone '%' ends the text")
        c = text[i + 1]
        if c == "%":
            i += 2
            continue
        if c in "@d":
            sequential = True
            refs.append((next_index, c))
            next_index += 1
            i += 2
            continue
        if text.startswith("lld", i + 1):
            sequential = True
            refs.append((next_index, "d"))
            next_index += 1
            i += 4
            continue
        if c == "#":
            if i + 2 >= n or text[i + 2] != "@":
                raise ValueError("malformed plural variable at offset %d" % i)
            end = text.find("@", i + 3)
            name = text[i + 3:end] if end >= 0 else ""
            if end < 0 or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
                raise ValueError("malformed plural variable at offset %d" % i)
            sequential = True
            refs.append((next_index, "plural"))
            next_index += 1
            i = end + 1
            continue
        if c in "123456789":
            j = i + 1
            while j < n and text[j] in "0123456789":
                j += 1
            if j + 1 < n and text[j] == "$" and text[j + 1] in "@d":
                positional = True
                refs.append((int(text[i + 1:j]) - 1, text[j + 1]))
                i = j + 2
                continue
        raise ValueError("unknown placeholder %r at offset %d" % (text[i:i + 4], i))
    if sequential and positional:
        raise ValueError("mixes sequential and positional placeholders")
    return refs


def check_references(refs, kinds):
    """Each argument is referenced exactly once, with the conversion its kind needs."""
    seen = {}
    for index, conversion in refs:
        if index >= len(kinds):
            raise ValueError("refers to argument %d of %d" % (index + 1, len(kinds)))
        if index in seen:
            raise ValueError("uses argument %d twice" % (index + 1))
        seen[index] = conversion
        wanted = ("@",) if kinds[index] == "value" else ("d", "plural")
        if conversion not in wanted:
            raise ValueError("argument %d is a %s but meets %s" % (
                index + 1, kinds[index], "%" + conversion if conversion != "plural" else "a plural variable"))
    missing = [str(i + 1) for i in range(len(kinds)) if i not in seen]
    if missing:
        raise ValueError("never uses argument(s) %s" % ", ".join(missing))


# --- Reading and checking -----------------------------------------------------------------------

def lower_first(s):
    return s[:1].lower() + s[1:]


def rule_key(namespace, member):
    return ".".join(lower_first(c) for c in namespace.split(".")) + "." + member


def cpp_name(member):
    return member + "_" if member in CPP_KEYWORDS else member


def check_entry(e, where):
    if not isinstance(e, dict):
        raise CatalogError("%s: not an object" % where)
    where = "%s (%s)" % (where, e.get("key") if isinstance(e.get("key"), str) else "no key")
    unknown = set(e) - ENTRY_FIELDS
    if unknown:
        raise CatalogError("%s: unknown field(s) %s" % (where, ", ".join(sorted(unknown))))
    for field in ("namespace", "member", "key", "kind", "english"):
        if not isinstance(e.get(field), str):
            raise CatalogError("%s: field %r is missing or not a text" % (where, field))
    for component in e["namespace"].split("."):
        if not NAMESPACE_COMPONENT.match(component):
            raise CatalogError("%s: namespace %r is not upper camel case" % (where, e["namespace"]))
    if not MEMBER_NAME.match(e["member"]):
        raise CatalogError("%s: member %r is not lower camel case" % (where, e["member"]))
    expected = rule_key(e["namespace"], e["member"])
    format_key = e.get("formatKey", False)
    if not isinstance(format_key, bool):
        raise CatalogError("%s: formatKey must be true or false" % where)
    if format_key:
        expected = e["english"]
        if e["key"] != expected or e.get("accessor", True) is not False:
            raise CatalogError("%s: a format key is its English text and has no accessor" % where)
    legacy = e.get("legacyKey", False)
    if not isinstance(legacy, bool):
        raise CatalogError("%s: legacyKey must be true or false" % where)
    if e["key"] != expected:
        if not (legacy and e["key"].lower() == expected.lower() and re.fullmatch(r"[A-Za-z0-9.]+", e["key"])):
            raise CatalogError("%s: key breaks the key rule, expected %r" % (where, expected))
    elif legacy:
        raise CatalogError("%s: legacyKey is set on a key that follows the rule" % where)
    if not isinstance(e.get("accessor", True), bool):
        raise CatalogError("%s: accessor must be true or false" % where)

    kind = e["kind"]
    args = e.get("args", [])
    if not isinstance(args, list) or any(a not in ARGUMENT_KINDS for a in args):
        raise CatalogError("%s: args must be a list of %s" % (where, " or ".join(ARGUMENT_KINDS)))
    if kind != "plural" and "forms" in e:
        raise CatalogError("%s: only plural entries have forms" % where)
    text = e["english"]
    try:
        if kind == "static":
            if args:
                raise CatalogError("%s: a static text takes no arguments" % where)
            if parse_placeholders(text):
                raise ValueError("holds a placeholder other than %%")
        elif kind == "formatted":
            if not args:
                raise CatalogError("%s: a formatted text takes at least one argument" % where)
            refs = parse_placeholders(text)
            if any(c == "plural" for _, c in refs):
                raise ValueError("holds a plural variable but is not a plural entry")
            check_references(refs, args)
        elif kind == "plural":
            if args != ["count"]:
                raise CatalogError("%s: a plural entry takes exactly one count argument" % where)
            if not (text.startswith(PLURAL_PREFIX) and text.endswith('"') and len(text) > len(PLURAL_PREFIX)):
                raise ValueError("default is not 'Plural format key: \"...\"'")
            fmt = plural_format(text)
            refs = parse_placeholders(fmt)
            if refs != [(0, "plural")]:
                raise ValueError("plural format must hold exactly one plural variable and no other placeholder")
            forms = e.get("forms")
            if not isinstance(forms, dict) or "other" not in forms:
                raise CatalogError("%s: a plural entry needs English forms with at least 'other'" % where)
            for category, form in forms.items():
                if category not in PLURAL_CATEGORIES or not isinstance(form, str):
                    raise CatalogError("%s: plural form %r is not a plural category with a text" % (where, category))
                form_refs = parse_placeholders(form)
                if any(ref not in ((0, "d"),) for ref in form_refs) or len(form_refs) > 1:
                    raise ValueError("plural form %r may hold only one %%d" % category)
        else:
            raise CatalogError("%s: kind must be static, formatted or plural" % where)
    except ValueError as error:
        raise CatalogError("%s: English text %s" % (where, error))


def has_accessor(e):
    return e.get("accessor", True)


def plural_format(english):
    return english[len(PLURAL_PREFIX):-1]


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError) as error:
        raise CatalogError("cannot read %s: %s" % (path, error))
    if not isinstance(data, dict) or not isinstance(data.get("entries"), list):
        raise CatalogError("the catalog must be an object with a list 'entries'")
    faults = []
    entries = []
    keys = {}
    accessors = {}
    for number, e in enumerate(data["entries"], 1):
        try:
            check_entry(e, "entry %d" % number)
        except CatalogError as error:
            faults.append(str(error))
            continue
        where = "entry %d (%s)" % (number, e["key"])
        if e["key"] in keys:
            faults.append("%s: duplicate key %r (first at entry %d)" % (where, e["key"], keys[e["key"]]))
            continue
        keys[e["key"]] = number
        entries.append(e)
        if not has_accessor(e):
            continue
        accessor = (e["namespace"], cpp_name(e["member"]))
        if accessor in accessors:
            faults.append("%s: duplicate accessor %s::%s (first at entry %d)" % (where, accessor[0], accessor[1],
                                                                                  accessors[accessor]))
            continue
        accessors[accessor] = number
    if faults:
        raise CatalogError("\n".join(faults))
    return entries


# --- Writing ------------------------------------------------------------------------------------

def cpp_string(text):
    """A C++ string literal of the UTF-8 bytes of text; non-ASCII bytes as octal escapes."""
    out = ['"']
    for b in text.encode("utf-8"):
        ch = chr(b)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "?":
            out.append("\\?")
        elif 0x20 <= b < 0x7F:
            out.append(ch)
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


def comment_text(text):
    return '"' + text.replace("\\", "\\\\").replace("\n", "\\n") + '"'


def parameters(args):
    if len(args) == 1:
        names = ["value" if args[0] == "value" else "count"]
    else:
        names = ["%s%d" % (kind, i + 1) for i, kind in enumerate(args)]
    types = ["const TextArgument&" if kind == "value" else "std::int64_t" for kind in args]
    return names, types


def signature(e):
    name = cpp_name(e["member"])
    if e["kind"] == "static":
        return "const std::string& %s()" % name
    names, types = parameters(e["args"])
    return "std::string %s(%s)" % (name, ", ".join("%s %s" % (t, n) for t, n in zip(types, names)))


def grouped(entries):
    """The entries with an accessor, in runs of one namespace."""
    groups = []
    for e in entries:
        if not has_accessor(e):
            continue
        if not groups or groups[-1][0] != e["namespace"]:
            groups.append((e["namespace"], []))
        groups[-1][1].append(e)
    return groups


def top_namespace(namespace):
    return namespace.split(".")[0]


def header_groups(entries):
    """The entries with an accessor by top-level namespace, in the order each first appears."""
    groups = {}
    for namespace, group in grouped(entries):
        groups.setdefault(top_namespace(namespace), []).append((namespace, group))
    return groups


GENERATED_NOTE = "// Generated by tools/generate_l10n.py from VeltraneCore/text/L10nCatalog.json. Do not edit."


def write_lookup_header():
    return "\n".join([
        GENERATED_NOTE,
        "#pragma once",
        "",
        "#include <span>",
        "#include <string_view>",
        "",
        '#include "VeltraneCore/text/TextEntry.h"',
        "",
        "namespace veltrane::L10n {",
        "",
        "// Every entry of the catalog, in catalog order.",
        "std::span<const TextEntry> allEntries();",
        "// The entry with this key, or null.",
        "const TextEntry* findEntry(std::string_view key);",
        "",
        "} // namespace veltrane::L10n",
        "",
    ])


def write_namespace_header(runs):
    """One top-level namespace's accessors. A file includes only the namespaces it uses, so a new or
    changed text recompiles the files of its own namespace and not the whole tree."""
    lines = [
        GENERATED_NOTE,
        "#pragma once",
        "",
        "#include <cstdint>",
        "#include <string>",
        "",
        '#include "VeltraneCore/text/TextArgument.h"',
        "",
        "namespace veltrane::L10n {",
        "",
    ]
    for namespace, group in runs:
        lines.append("namespace %s {" % namespace.replace(".", "::"))
        for e in group:
            lines.append("// %s" % comment_text(e["english"]))
            lines.append(signature(e) + ";")
        lines.append("} // namespace %s" % namespace.replace(".", "::"))
        lines.append("")
    lines.append("} // namespace veltrane::L10n")
    lines.append("")
    return "\n".join(lines)


def write_header(entries):
    """The whole catalog: the lookup and every namespace, for the few files that need them all."""
    lines = [
        GENERATED_NOTE,
        "#pragma once",
        "",
        '#include "VeltraneCore/text/L10nLookup.h"',
    ]
    for top in header_groups(entries):
        lines.append('#include "VeltraneCore/text/l10n/%s.h"' % top)
    lines.append("")
    return "\n".join(lines)


def key_only_comment(entries):
    # A format keyed by its own text is found by that text; it is not listed.
    key_only = [e for e in entries if not has_accessor(e) and not e.get("formatKey", False)]
    if not key_only:
        return []
    lines = ["// Entries without an accessor, read through findEntry:"]
    for e in key_only:
        lines.append("//   %s %s" % (e["key"], comment_text(e["english"])))
    lines.append("")
    return lines


def write_source(entries):
    kinds = {"static": "TextKind::staticText", "formatted": "TextKind::formatted", "plural": "TextKind::plural"}
    lines = [GENERATED_NOTE] + key_only_comment(entries) + [
        '#include "VeltraneCore/text/L10n.h"',
        "",
        "#include <algorithm>",
        "#include <array>",
        "",
        '#include "VeltraneCore/text/TextCatalog.h"',
        "",
        "namespace veltrane::L10n {",
        "namespace {",
        "",
        "constexpr ArgumentKind kValue = ArgumentKind::value;",
        "constexpr ArgumentKind kCount = ArgumentKind::count;",
        "",
    ]
    signatures = sorted({tuple(e.get("args", [])) for e in entries if e.get("args")})
    signature_names = {}
    for i, sig in enumerate(signatures):
        name = "kArgs%d" % i
        signature_names[sig] = name
        lines.append("constexpr std::array<ArgumentKind, %d> %s{%s};" % (
            len(sig), name, ", ".join("kValue" if k == "value" else "kCount" for k in sig)))
    lines.append("")
    plural_names = {}
    for e in entries:
        if e["kind"] == "plural":
            name = "kForms_" + e["key"].replace(".", "_")
            plural_names[e["key"]] = name
            forms = [(c, e["forms"][c]) for c in PLURAL_CATEGORIES if c in e["forms"]]
            lines.append("constexpr std::array<PluralForm, %d> %s{{%s}};" % (
                len(forms), name, ", ".join("{%s, %s}" % (cpp_string(c), cpp_string(t)) for c, t in forms)))
    lines.append("")
    lines.append("constexpr std::array<TextEntry, %d> kEntries{{" % len(entries))
    for e in entries:
        args = signature_names.get(tuple(e.get("args", [])))
        fields = [
            cpp_string(e["key"]),
            cpp_string(e["english"]),
            kinds[e["kind"]],
            args if args else "{}",
            cpp_string(plural_format(e["english"])) if e["kind"] == "plural" else "{}",
            plural_names[e["key"]] if e["kind"] == "plural" else "{}",
        ]
        lines.append("    TextEntry{%s}," % ", ".join(fields))
    lines.append("}};")
    lines.append("")
    lines.append("// Entry indexes ordered by key, for findEntry.")
    order = sorted(range(len(entries)), key=lambda i: entries[i]["key"].encode("utf-8"))
    lines.append("constexpr std::array<std::uint16_t, %d> kByKey{{" % len(entries))
    for start in range(0, len(order), 16):
        lines.append("    " + ", ".join(str(i) for i in order[start:start + 16]) + ",")
    lines.append("}};")
    lines.append("")
    lines.append("} // namespace")
    lines.append("")
    lines.append("std::span<const TextEntry> allEntries() { return kEntries; }")
    lines.append("")
    lines.append("const TextEntry* findEntry(std::string_view key) {")
    lines.append("    const auto it = std::lower_bound(kByKey.begin(), kByKey.end(), key,")
    lines.append("        [](std::uint16_t index, std::string_view k) { return kEntries[index].key < k; });")
    lines.append("    if (it == kByKey.end() || kEntries[*it].key != key) {")
    lines.append("        return nullptr;")
    lines.append("    }")
    lines.append("    return &kEntries[*it];")
    lines.append("}")
    lines.append("")
    index = {id(e): i for i, e in enumerate(entries)}
    for namespace, group in grouped(entries):
        lines.append("namespace %s {" % namespace.replace(".", "::"))
        for e in group:
            i = index[id(e)]
            lines.append(signature(e) + " {")
            if e["kind"] == "static":
                # A function-local static: computed once on first use, thread-safe, then a plain read.
                lines.append("    static const std::string text = TextCatalog::shared().staticText(kEntries[%d]);" % i)
                lines.append("    return text;")
            elif e["kind"] == "plural":
                lines.append("    return TextCatalog::shared().plural(kEntries[%d], count);" % i)
            else:
                names, _ = parameters(e["args"])
                lines.append("    const std::array<TextArgument, %d> arguments{%s};" % (
                    len(names), ", ".join(n if k == "value" else "TextArgument(%s)" % n
                                          for n, k in zip(names, e["args"]))))
                lines.append("    return TextCatalog::shared().formatted(kEntries[%d], arguments);" % i)
            lines.append("}")
        lines.append("} // namespace %s" % namespace.replace(".", "::"))
        lines.append("")
    lines.append("} // namespace veltrane::L10n")
    lines.append("")
    return "\n".join(lines)


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    list_only = len(argv) == 3 and argv[1] == "--list-headers"
    if list_only:
        argv = [argv[0], argv[2], ""]
    if len(argv) != 3:
        sys.stderr.write("usage: generate_l10n.py CATALOG.json OUTPUT_DIR | --list-headers CATALOG.json\n")
        return 2
    try:
        entries = load(argv[1])
    except CatalogError as error:
        for line in str(error).splitlines():
            sys.stderr.write("%s: %s\n" % (argv[1], line))
        return 1
    if len(entries) > 0xFFFF:
        sys.stderr.write("%s: too many entries\n" % argv[1])
        return 1
    if list_only:
        for top in header_groups(entries):
            sys.stdout.write("l10n/%s.h\n" % top)
        return 0
    namespace_dir = os.path.join(argv[2], "l10n")
    os.makedirs(namespace_dir, exist_ok=True)
    groups = header_groups(entries)
    for top, runs in groups.items():
        write_if_changed(os.path.join(namespace_dir, top + ".h"), write_namespace_header(runs))
    # A namespace that left the catalog leaves no header behind for a file to include by mistake.
    for name in os.listdir(namespace_dir):
        if name.endswith(".h") and name[:-2] not in groups:
            os.remove(os.path.join(namespace_dir, name))
    write_if_changed(os.path.join(argv[2], "L10nLookup.h"), write_lookup_header())
    write_if_changed(os.path.join(argv[2], "L10n.h"), write_header(entries))
    write_if_changed(os.path.join(argv[2], "L10n.cpp"), write_source(entries))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
