#!/usr/bin/env python3
"""Checks that the folders under src/ include one another only down the layers.

The table of modules (one line each: name, folder, layer, the modules it may
use) is written by cmake/LumraModules.cmake from the lumra_module() calls, so
the link lists and this check read one table. Every quoted include of a file
under src/ is looked up there; the check fails, naming the file and the
include, when

  - the included folder sits in a higher layer than the including one,
  - the including module does not list the included one among the modules it
    may use (the library would then not link it), or
  - folders include one another in a circle (also within one layer).

Usage: check_layers.py TABLE SRC_DIR
Exit status 0 when every include keeps to the table, 1 otherwise.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_table(path):
    modules = {}
    with open(path, encoding="utf-8") as f:
        lines = f.readlines()
    for line in lines:
        fields = line.split()
        if not fields or fields[0].startswith("#"):
            continue
        name, folder, layer = fields[0], fields[1].rstrip("/"), int(fields[2])
        modules[name] = {"folder": folder, "layer": layer, "uses": set(fields[3:])}
    return modules


def module_of(rel_path, modules):
    """The module whose folder holds rel_path (the deepest folder wins)."""
    best = None
    for name, m in modules.items():
        folder = m["folder"]
        if rel_path == folder or rel_path.startswith(folder + "/"):
            if best is None or len(folder) > len(modules[best]["folder"]):
                best = name
    return best


def find_cycle(edges):
    """One circle of modules as a list [a, b, ..., a], or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def check(table_path, src_dir):
    modules = read_table(table_path)
    problems = []
    # (from, to) -> the first include that makes the edge, for the circle report.
    witness = {}
    edges = {}
    for dirpath, dirnames, filenames in os.walk(src_dir):
        dirnames.sort()
        for filename in sorted(filenames):
            if not filename.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, filename)
            rel = os.path.relpath(path, src_dir).replace(os.sep, "/")
            owner = module_of(rel, modules)
            if owner is None:
                problems.append(f"src/{rel}: the folder is in no module of the table (add a lumra_module)")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or "/" not in m.group(1):
                        continue
                    include = m.group(1)
                    target = module_of(include, modules)
                    if target is None or target == owner:
                        continue
                    where = f'src/{rel}:{number}: #include "{include}"'
                    mine, theirs = modules[owner], modules[target]
                    if theirs["layer"] > mine["layer"]:
                        problems.append(
                            f"{where}: {target} (layer {theirs['layer']}) sits above "
                            f"{owner} (layer {mine['layer']}); a folder includes only lower layers and its own")
                    elif target not in mine["uses"]:
                        problems.append(
                            f"{where}: {owner} does not list {target} among the modules it uses "
                            f"(lumra_module USES in CMakeLists.txt)")
                    edges.setdefault(owner, set()).add(target)
                    witness.setdefault((owner, target), where)
    cycle = find_cycle(edges)
    if cycle:
        # Told from its first module by name, so a report reads the same each time.
        start = cycle.index(min(cycle[:-1]))
        cycle = cycle[start:-1] + cycle[:start] + [cycle[start]]
        steps = [witness[(a, b)] for a, b in zip(cycle, cycle[1:])]
        problems.append("folders include one another in a circle: " + " -> ".join(cycle) + "\n    " +
                        "\n    ".join(steps))
    return problems


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    problems = check(argv[1], argv[2])
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) break the module layers")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
