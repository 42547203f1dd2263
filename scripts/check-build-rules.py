#!/usr/bin/env python3
"""Finds build races in a configured CMake Makefile build tree, whatever the core count.

CMake's Makefile generator copies a custom command's rule into every target of the same
folder that uses one of its outputs. Two such targets that make does not order run the
command at once, each writing the same files. And a target that needs a file made by
another target's rule, without depending on that target, may start before the file exists.

It reads each target's build.make (the rules that make files) and CMakeFiles/Makefile2
(which target waits for which) and fails, listing them, when
- a file is made by rules of two targets neither of which depends on the other, or
- a target's rules need a file that only other targets make, none of them among its
  dependencies.

usage: check-build-rules.py BUILD_DIR [BUILD_DIR...]
       check-build-rules.py --command-goals BUILD_DIR
With --command-goals it prints the goals of CMakeFiles/Makefile2 for the targets that run
custom commands, to build together at a high -j and see them race:
  make -C BUILD_DIR -f CMakeFiles/Makefile2 -jN $(check-build-rules.py --command-goals BUILD_DIR)
(the top Makefile builds the targets it is given one after another, never side by side).
"""
import os
import re
import sys


def split_words(text):
    """Make's words: split at blanks that are not escaped with a backslash."""
    words, word, i = [], [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            word.append(text[i + 1])
            i += 2
            continue
        if c in " \t":
            if word:
                words.append("".join(word))
                word = []
        else:
            word.append(c)
        i += 1
    if word:
        words.append("".join(word))
    return [w.replace("$$", "$") for w in words]


def read_rules(path, recipes=None):
    """The rules of one makefile as (targets, prerequisites, has_recipe), in order; with a
    dict `recipes`, each target with a recipe is mapped to the recipe's lines there.

    A recipe line (tab first) belongs to the rule header just before it; headers of the
    same target in a row before one recipe are one rule."""
    rules = []
    pending = None  # [targets, prerequisites, has_recipe]
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    for line in lines:
        if line.startswith("\t"):
            if pending is not None:
                pending[2] = True
                if recipes is not None:
                    for t in pending[0]:
                        recipes.setdefault(t, []).append(line[1:])
            continue
        stripped = line.strip()
        if not stripped or stripped.startswith("#") or "=" in stripped.split(":", 1)[0]:
            if pending is not None and pending[2]:
                rules.append(pending)
                pending = None
            continue
        if stripped.startswith("include ") or stripped.startswith("."):
            continue
        m = re.match(r"^((?:[^:\\]|\\.)+?)\s*:(?!=)\s*(.*)$", line)
        if not m:
            continue
        targets = split_words(m.group(1))
        prereqs = split_words(m.group(2))
        if pending is not None and not pending[2] and pending[0] == targets:
            pending[1].extend(prereqs)
            continue
        if pending is not None:
            rules.append(pending)
        pending = [targets, prereqs, False]
    if pending is not None:
        rules.append(pending)
    return rules


def check(build_dir):
    build_dir = os.path.abspath(build_dir)
    makefile2 = os.path.join(build_dir, "CMakeFiles", "Makefile2")
    if not os.path.isfile(makefile2):
        return [f"{build_dir}: no CMakeFiles/Makefile2 (not a configured Makefile build tree)"]

    def norm(p):
        return os.path.normpath(p if os.path.isabs(p) else os.path.join(build_dir, p))

    # Target-level ordering: "<dir>/CMakeFiles/<t>.dir/all: <dir>/CMakeFiles/<u>.dir/all".
    deps = {}  # the targets of this configuration (a folder of one that is gone stays behind)
    for targets, prereqs, _ in read_rules(makefile2):
        for t in targets:
            if t.endswith(".dir/all"):
                name = t[: -len("/all")]
                deps.setdefault(name, set()).update(
                    p[: -len("/all")] for p in prereqs if p.endswith(".dir/all"))

    # Each target's own rules.
    makes = {}  # file -> set of target dirs whose build.make has a recipe for it
    needs = {}  # target dir -> files its rules need
    for top, dirs, files in os.walk(build_dir):
        if "build.make" not in files or not top.endswith(".dir"):
            continue
        target = os.path.relpath(top, build_dir)
        if target not in deps:
            continue
        needs.setdefault(target, set())
        for targets, prereqs, has_recipe in read_rules(os.path.join(top, "build.make")):
            own = [t for t in targets if not t.startswith(target + "/")]
            if has_recipe:
                for t in own:
                    if t not in (target, "cmake_force"):
                        makes.setdefault(norm(t), set()).add(target)
            needs[target].update(norm(p) for p in prereqs if p != "cmake_force")

    # A tree read as empty would pass whatever it holds: CMake's files changed shape.
    if not deps or not makes:
        return [f"{build_dir}: no targets or no rules read from CMakeFiles/Makefile2 and build.make"]

    closure = {}

    def reach(t):
        if t not in closure:
            closure[t] = set()
            todo = list(deps.get(t, ()))
            while todo:
                u = todo.pop()
                if u not in closure[t]:
                    closure[t].add(u)
                    todo.extend(deps.get(u, ()))
        return closure[t]

    def name(t):
        return os.path.basename(t)[: -len(".dir")]

    faults = []
    for path, producers in sorted(makes.items()):
        producers = sorted(producers)
        for i, a in enumerate(producers):
            for b in producers[i + 1:]:
                if b not in reach(a) and a not in reach(b):
                    faults.append(f"{os.path.relpath(path, build_dir)}: made by both {name(a)} and {name(b)}, "
                                  "and neither waits for the other")
    for target, files in sorted(needs.items()):
        for path in sorted(files):
            producers = makes.get(path)
            if not producers or target in producers:
                continue
            if not any(p in reach(target) for p in producers):
                faults.append(f"{os.path.relpath(path, build_dir)}: needed by {name(target)}, made by "
                              f"{', '.join(sorted(name(p) for p in producers))}, which {name(target)} does not wait for")
    return faults


def runs_command(build_dir, target):
    """Whether a target's own rules run a custom command: a recipe for a file outside the
    target's folder that is neither its link step nor its own symbolic file."""
    folder, name = os.path.split(target)
    recipes = {}
    for targets, _, has_recipe in read_rules(os.path.join(build_dir, target + ".dir", "build.make"), recipes):
        for t in targets if has_recipe else []:
            if t.startswith(target + ".dir/") or t in (os.path.join(folder, name), "cmake_force"):
                continue
            if not any("cmake_link_script" in line for line in recipes.get(t, [])):
                return True
    return False


def command_goals(build_dir):
    """Makefile2's goals for the targets that run custom commands."""
    build_dir = os.path.abspath(build_dir)
    with open(os.path.join(build_dir, "CMakeFiles", "Makefile2"), encoding="utf-8") as f:
        targets = sorted(set(re.findall(r"^(\S+)\.dir/all:", f.read(), re.M)))
    return [t + ".dir/all" for t in targets if runs_command(build_dir, t)]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--command-goals":
        print(" ".join(command_goals(sys.argv[2])))
        return 0
    if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
        print("\n".join(line for line in __doc__.splitlines() if "check-build-rules.py" in line[:30]),
              file=sys.stderr)
        return 2
    failed = False
    for build_dir in sys.argv[1:]:
        faults = check(build_dir)
        if faults:
            failed = True
            print(f"{build_dir}: {len(faults)} build rule fault(s):")
            for fault in faults:
                print(f"  {fault}")
        else:
            print(f"{build_dir}: every file is made by one target or by targets in order")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
