#!/usr/bin/python3
"""symbols_test.py LIBRARY SOURCE_DIR

The shared library exports exactly what the public headers declare: every
function and data object with external linkage that tellwick.h brings in
from the source tree (the headers that are installed) is exported under the
release's version node, and nothing else is exported. The declarations are
read through clang's syntax tree, so macros, comments and line breaks inside
a declaration cannot fool the comparison."""
import json
import os
import subprocess
import sys

VERSION_NODE = "TELLWICK_1.0"


def declared(source_dir):
    source_dir = os.path.realpath(source_dir)
    tree = json.loads(subprocess.run(
        ["clang", "-x", "c", "-std=c11", "-fsyntax-only", "-I", source_dir,
         "-Xclang", "-ast-dump=json", os.path.join(source_dir, "tellwick.h")],
        check=True, capture_output=True, text=True).stdout)
    names = set()
    current_file = ""
    for node in tree.get("inner", []):
        # The dump names a node's file only where it differs from the
        # previous node's, so the file is carried along.
        loc = node.get("loc", {})
        current_file = loc.get("file", loc.get("expansionLoc", {}).get("file", current_file))
        if not os.path.realpath(current_file).startswith(source_dir + os.sep):
            continue
        if node.get("kind") in ("FunctionDecl", "VarDecl") and node.get("storageClass") != "static":
            names.add(node["name"])
    return names


def exported(library):
    out = subprocess.run(["nm", "-D", "--defined-only", library],
                         check=True, capture_output=True, text=True).stdout
    names, unversioned = set(), set()
    for line in out.splitlines():
        name = line.split()[-1]
        base, _, version = name.partition("@")
        if base == VERSION_NODE:
            continue
        names.add(base)
        if version.lstrip("@") != VERSION_NODE:
            unversioned.add(name)
    return names, unversioned


def main():
    library, source_dir = sys.argv[1], sys.argv[2]
    want = declared(source_dir)
    have, unversioned = exported(library)
    failed = False
    for title, names in (("declared in the public headers but not exported", want - have),
                         ("exported but not declared in the public headers", have - want),
                         ("exported without the version node " + VERSION_NODE, unversioned)):
        if names:
            failed = True
            print(f"FAIL: {len(names)} {title}:")
            for name in sorted(names):
                print("  " + name)
    if not want:
        print("FAIL: no declarations read from the headers")
        failed = True
    functions = len(want)
    print(f"{len(have)} symbols exported, {functions} declared")
    return 1 if failed else 0


sys.exit(main())
