#!/usr/bin/env python3
"""scripts/check-build-rules.py on small CMake projects with and without a build race.

Each project is configured with the Makefile generator in a temporary folder; the check
must name the fault in the racy ones and pass the ordered ones.
usage: build_rules_test.py CHECKER CMAKE
"""
import os
import subprocess
import sys
import tempfile

CHECKER, CMAKE = sys.argv[1], sys.argv[2]

HEAD = "cmake_minimum_required(VERSION 3.20)\nproject(p NONE)\n"
# One command's output listed by two targets of its folder: each carries the rule.
SHARED = """add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/gen.txt
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/gen.txt)
add_custom_target(one ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/gen.txt)
add_custom_target(two ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/gen.txt)
"""
# The output's rule in one target; another folder's command needs the file.
CROSS_TOP = """add_subdirectory(a)
add_subdirectory(b)
"""
CROSS_A = """add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/a.txt COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/a.txt)
add_custom_target(maker ALL DEPENDS ${CMAKE_BINARY_DIR}/a.txt)
"""
CROSS_B = """add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/b.txt COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/a.txt ${CMAKE_BINARY_DIR}/b.txt
  DEPENDS ${CMAKE_BINARY_DIR}/a.txt)
add_custom_target(user ALL DEPENDS ${CMAKE_BINARY_DIR}/b.txt)
"""

CASES = [
    # (name, files, expected exit code, text the report must hold)
    ("shared output, unordered", {"CMakeLists.txt": HEAD + SHARED}, 1, "gen.txt: made by both one and two"),
    ("shared output, ordered", {"CMakeLists.txt": HEAD + SHARED + "add_dependencies(two one)\n"}, 0, None),
    ("needed file, no dependency",
     {"CMakeLists.txt": HEAD + CROSS_TOP, "a/CMakeLists.txt": CROSS_A, "b/CMakeLists.txt": CROSS_B},
     1, "a.txt: needed by user, made by maker"),
    ("needed file, dependency",
     {"CMakeLists.txt": HEAD + CROSS_TOP, "a/CMakeLists.txt": CROSS_A,
      "b/CMakeLists.txt": CROSS_B + "add_dependencies(user maker)\n"}, 0, None),
]

# The targets the race build takes: the ones running a command, not one that only runs a
# tool (as CTest's dashboard targets do).
LISTING = HEAD + SHARED + "add_custom_target(tool COMMAND ${CMAKE_COMMAND} -E echo hello)\n"

failures = 0
with tempfile.TemporaryDirectory() as tmp:
    for i, (name, files, want_rc, want_text) in enumerate(CASES):
        src = os.path.join(tmp, f"src{i}")
        bld = os.path.join(tmp, f"build{i}")
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
            with open(os.path.join(src, rel), "w") as f:
                f.write(text)
        subprocess.run([CMAKE, "-G", "Unix Makefiles", "-S", src, "-B", bld], check=True,
                       stdout=subprocess.DEVNULL)
        run = subprocess.run([sys.executable, CHECKER, bld], capture_output=True, text=True)
        ok = run.returncode == want_rc and (want_text is None or want_text in run.stdout)
        print(f"{'ok' if ok else 'FAILED'}: {name} (exit {run.returncode})")
        if not ok:
            print(run.stdout + run.stderr)
            failures += 1
    # A tree it reads nothing from fails rather than passing unchecked.
    empty = os.path.join(tmp, "empty", "CMakeFiles")
    os.makedirs(empty)
    open(os.path.join(empty, "Makefile2"), "w").close()
    run = subprocess.run([sys.executable, CHECKER, os.path.dirname(empty)], capture_output=True, text=True)
    ok = run.returncode == 1 and "no targets or no rules read" in run.stdout
    print(f"{'ok' if ok else 'FAILED'}: a tree with nothing to read (exit {run.returncode})")
    failures += 0 if ok else 1
    src, bld = os.path.join(tmp, "listing"), os.path.join(tmp, "listing-build")
    os.makedirs(src)
    with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
        f.write(LISTING)
    subprocess.run([CMAKE, "-G", "Unix Makefiles", "-S", src, "-B", bld], check=True, stdout=subprocess.DEVNULL)
    run = subprocess.run([sys.executable, CHECKER, "--command-goals", bld], capture_output=True, text=True)
    listed = run.stdout.split()
    ok = run.returncode == 0 and sorted(listed) == ["CMakeFiles/one.dir/all", "CMakeFiles/two.dir/all"]
    print(f"{'ok' if ok else 'FAILED'}: targets running commands {listed}")
    failures += 0 if ok else 1
sys.exit(1 if failures else 0)
