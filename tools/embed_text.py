#!/usr/bin/env python3
"""Writes a C++ source that holds a text file as a std::string_view constant (used for the wallet
page, which the bridge serves from memory). Usage: embed_text.py INPUT OUTPUT.cpp NAMESPACE::NAME"""
import sys


def main():
    source, output, qualified = sys.argv[1:4]
    namespace, name = qualified.rsplit("::", 1)
    data = open(source, "rb").read()
    # Written as escaped byte strings so that no delimiter inside the file can end the literal early.
    chunks = []
    for start in range(0, len(data), 64):
        piece = "".join("\\x%02x" % b for b in data[start:start + 64])
        chunks.append('    "' + piece + '"')
    body = "\n".join(chunks) if chunks else '    ""'
    with open(output, "w") as out:
        out.write("// Generated from %s by tools/embed_text.py; do not edit.\n" % source.split("/")[-1])
        out.write("#include <string_view>\n\nnamespace %s {\n\n" % namespace)
        out.write("extern const std::string_view %s;\n" % name)
        out.write("const std::string_view %s(\n%s,\n    %d);\n\n" % (name, body, len(data)))
        out.write("} // namespace %s\n" % namespace)


if __name__ == "__main__":
    main()
