#!/usr/bin/python3
"""symbols_test.py LIBRARY SOURCE_DIR

The shared library exports exactly what the public headers declare: every
function and data object with external linkage that tellwick.h brings in
from the source tree (the headers that are installed) is exported, and
nothing else is. Each name carries the version node of the release that
added it, as the node's list in abi/ records it (abi/TELLWICK_1.0.symbols,
abi/TELLWICK_1.1.symbols, ...): a released node neither loses nor gains a
name. The declarations are read through clang's syntax tree, so macros,
comments and line breaks inside a declaration cannot fool the comparison."""
import glob
import json
import os
import subprocess
import sys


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


def recorded(source_dir):
    """The node of each recorded name, from the lists in abi/."""
    nodes = {}
    for path in sorted(glob.glob(os.path.join(source_dir, "abi", "TELLWICK_*.symbols"))):
        node = os.path.basename(path)[:-len(".symbols")]
        with open(path, encoding="utf-8") as f:
            nodes[node] = {line.strip() for line in f
                           if line.strip() and not line.startswith("#")}
    return nodes


def exported(library):
    """Each exported name with the node it carries ("" for none)."""
    out = subprocess.run(["nm", "-D", "--defined-only", library],
                         check=True, capture_output=True, text=True).stdout
    names = {}
    for line in out.splitlines():
        parts = line.split()
        name = parts[-1]
        base, _, version = name.partition("@")
        if parts[-2] == "A" and base.startswith("TELLWICK_"):
            continue  # the node's own definition
        names[base] = version.lstrip("@")
    return names


def main():
    library, source_dir = sys.argv[1], sys.argv[2]
    want = declared(source_dir)
    have = exported(library)
    nodes = recorded(source_dir)
    node_of = {}
    twice = set()
    for node, names in nodes.items():
        for name in names:
            if name in node_of:
                twice.add(name)
            node_of[name] = node
    failed = False
    checks = [("declared in the public headers but not exported", want - set(have)),
              ("exported but not declared in the public headers", set(have) - want),
              ("exported but in no node's list in abi/", set(have) - set(node_of)),
              ("in more than one node's list", twice)]
    for node in sorted(nodes):
        checks.append((f"recorded for {node} but not exported", nodes[node] - set(have)))
        checks.append((f"recorded for {node} but exported under another node",
                       {f"{n} ({have[n] or 'no node'})" for n in nodes[node]
                        if n in have and have[n] != node}))
    for title, names in checks:
        if names:
            failed = True
            print(f"FAIL: {len(names)} {title}:")
            for name in sorted(names):
                print("  " + name)
    if not want:
        print("FAIL: no declarations read from the headers")
        failed = True
    if "TELLWICK_1.0" not in nodes:
        print("FAIL: no list of the names of TELLWICK_1.0 in abi/")
        failed = True
    for node in sorted(nodes):
        print(f"{node}: {len(nodes[node])} names")
    functions = len(want)
    print(f"{len(have)} symbols exported, {functions} declared")
    return 1 if failed else 0


sys.exit(main())
