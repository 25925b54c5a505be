#!/usr/bin/env python3
"""The module rules of the build, checked against the sources.

The build is the authority: the top-level CMakeLists.txt lists the module folders in dependency
order (CORVANE_MODULES) and each folder's CMakeLists.txt names its library and the libraries it
links (`corvane_module(<library> DEPS ...)`, or `add_executable` and `target_link_libraries` for
the command). From these the check takes

  - the layer of a module: the first part of its folder (platform, corvane, app, tools), ordered
    platform <- corvane <- app <- tools;
  - its dependency closure: the modules it links, directly or through them.

and fails when

  - a module links a module of a layer above its own, or one listed after it;
  - a source file includes a header of another module outside its own module's closure. Every
    include is resolved the way the compiler finds it (next to the including file first for a
    quoted include, then from the top of the tree), so `"../../corvane/net/network.h"` counts as
    an include of corvane/net;
  - a file outside every listed module (a folder under construction) includes a layer above its
    own.

`--root DIR` checks another tree; `--self-test` checks a copy of this one with planted faults
(each must fail with its message) and planted sound includes (which must pass).
"""

import os
import re
import shutil
import sys
import tempfile

LAYERS = ["platform", "corvane", "app", "tools"]
SOURCE_EXTENSIONS = (".h", ".hpp", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def strip_comments(text):
    return re.sub(r"#[^\n]*", "", text)


def cmake_calls(text, name):
    """The argument lists of every call of the CMake command `name` in `text`."""
    text = strip_comments(text)
    calls = []
    for m in re.finditer(r"\b" + re.escape(name) + r"\s*\(", text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        calls.append(text[m.end():i - 1].split())
    return calls


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def layer_of(folder):
    head = folder.split("/", 1)[0]
    return LAYERS.index(head) if head in LAYERS else None


class Build:
    """The modules of the build: folder order, library names and direct dependencies."""

    def __init__(self, root):
        self.errors = []
        top = read(os.path.join(root, "CMakeLists.txt"))
        lists = [c for c in cmake_calls(top, "set") if c and c[0] == "CORVANE_MODULES"]
        if not lists:
            raise SystemExit("check_layers: no set(CORVANE_MODULES ...) in CMakeLists.txt")
        self.order = [f.strip("/") for f in lists[0][1:]]
        self.folder_of = {}  # library -> folder
        self.links = {}  # folder -> [library]
        for folder in self.order:
            cml = os.path.join(root, folder, "CMakeLists.txt")
            if not os.path.exists(cml):
                continue
            text = read(cml)
            libraries = []
            for args in cmake_calls(text, "corvane_module"):
                deps = args[args.index("DEPS") + 1:] if "DEPS" in args else []
                libraries.append((args[0], deps))
            for args in cmake_calls(text, "add_executable") + cmake_calls(text, "add_library"):
                deps = []
                for link in cmake_calls(text, "target_link_libraries"):
                    if link and link[0] == args[0]:
                        deps += [d for d in link[1:] if d not in ("PUBLIC", "PRIVATE", "INTERFACE")]
                libraries.append((args[0], deps))
            self.links[folder] = []
            for library, deps in libraries:
                self.folder_of[library] = folder
                self.links[folder] += deps

        self.deps = {}  # folder -> set of folders it links directly
        for folder in self.order:
            if folder not in self.links:
                continue
            self.deps[folder] = set()
            for library in self.links[folder]:
                dep = self.folder_of.get(library)
                if dep is None:
                    if library.startswith("corvane_"):
                        self.errors.append(f"{folder}/CMakeLists.txt: links {library}, which no "
                                           "listed module defines")
                    continue  # a library from outside (fmt::fmt, Threads::Threads, ...)
                if dep == folder:
                    continue
                self.deps[folder].add(dep)
                if layer_of(dep) > layer_of(folder):
                    self.errors.append(f"{folder}/CMakeLists.txt: links {library} ({dep}), a "
                                       "layer above")
                elif self.order.index(dep) > self.order.index(folder):
                    self.errors.append(f"{folder}/CMakeLists.txt: links {library} ({dep}), which "
                                       "CORVANE_MODULES lists after it")

        self.closure = {}
        for folder in self.deps:
            seen, todo = set(), [folder]
            while todo:
                for dep in self.deps.get(todo.pop(), ()):
                    if dep not in seen:
                        seen.add(dep)
                        todo.append(dep)
            self.closure[folder] = seen
        # Longest folders first, so that platform/engine/web owns its files, not platform/engine.
        self.by_length = sorted(self.deps, key=len, reverse=True)

    def module_of(self, path):
        for folder in self.by_length:
            if path == folder or path.startswith(folder + "/"):
                return folder
        return None


def resolve(root, includer, quote, name):
    """The tree-relative path an include names, or None for a header from outside the tree."""
    candidates = []
    if quote == '"':
        candidates.append(os.path.join(os.path.dirname(includer), name))
    candidates.append(name)
    for c in candidates:
        path = os.path.normpath(c)
        if path.startswith(".."):
            continue
        if os.path.isfile(os.path.join(root, path)):
            return path.replace(os.sep, "/")
    return None


def check(root):
    build = Build(root)
    errors = list(build.errors)
    for top in LAYERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for filename in sorted(filenames):
                if not filename.endswith(SOURCE_EXTENSIONS):
                    continue
                path = os.path.relpath(os.path.join(dirpath, filename), root).replace(os.sep, "/")
                module = build.module_of(path)
                for number, line in enumerate(read(os.path.join(root, path)).splitlines(), 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = resolve(root, path, m.group(1), m.group(2))
                    if target is None:
                        continue
                    where = f"{path}:{number}: {line.strip()}"
                    own, theirs = layer_of(path), layer_of(target)
                    if theirs is not None and theirs > own:
                        errors.append(f"{where}\n    {LAYERS[own]}/ must not include "
                                      f"{LAYERS[theirs]}/")
                        continue
                    if module is None:
                        continue  # a folder outside the build: only the layer direction applies
                    dep = build.module_of(target)
                    if dep is None or dep == module or dep in build.closure[module]:
                        continue
                    errors.append(f"{where}\n    {module} includes {dep} without linking it "
                                  f"(add it to the DEPS of {module}/CMakeLists.txt or drop the "
                                  "include)")
    return errors


def any_header(root, folder):
    """A header of `folder` (tree-relative), to plant includes of."""
    for name in sorted(os.listdir(os.path.join(root, folder))):
        if name.endswith(".h"):
            return f"{folder}/{name}"
    raise SystemExit(f"check_layers: no header in {folder} to plant includes of")


def self_test(source):
    work = tempfile.mkdtemp(prefix="check-layers-")
    try:
        root = os.path.join(work, "tree")
        os.makedirs(root)
        shutil.copy(os.path.join(source, "CMakeLists.txt"), root)
        for top in LAYERS:
            shutil.copytree(os.path.join(source, top), os.path.join(root, top))
        net = any_header(root, "corvane/net")
        ui = any_header(root, "platform/ui")
        engine = any_header(root, "platform/engine")
        app = any_header(root, "app")
        detail = any_header(root, "platform/engine/detail")
        # (what to write, where, the message expected; None: the check must pass)
        cases = [
            ("platform/engine/planted.cpp", f'#include "../../{net}"\n',
             "platform/ must not include corvane/"),
            ("platform/engine/detail/planted.h", f'#include "../../../{net}"\n',
             "platform/ must not include corvane/"),
            ("corvane/bridge/planted.cpp", f"#include <{app}>\n", "corvane/ must not include app/"),
            ("platform/engine/planted.cpp", f'#include "{ui}"\n',
             "platform/engine includes platform/ui without linking it"),
            ("platform/engine/web/planted.cpp", f'  #  include "../../ui/{os.path.basename(ui)}"\n',
             "platform/engine/web includes platform/ui without linking it"),
            ("corvane/bundles/planted.h", f'#include "{net}"\n',
             "corvane/bundles includes corvane/net without linking it"),
            ("platform/newmodule/planted.cpp", f'#include "{net}"\n',
             "platform/ must not include corvane/"),
            ("platform/engine/planted.cpp",
             f'#include "{os.path.basename(engine)}"\n#include "detail/{os.path.basename(detail)}"\n'
             f'#include <{engine}>\n#include <vector>\n#include "missing/elsewhere.h"\n', None),
            ("platform/physics/CMakeLists.txt",
             "corvane_module(corvane_physics DEPS corvane_assets corvane_ui)\n",
             "links corvane_ui (platform/ui), which CORVANE_MODULES lists after it"),
            ("platform/tween/CMakeLists.txt", "corvane_module(corvane_tween DEPS corvane_bridge)\n",
             "links corvane_bridge (corvane/bridge), a layer above"),
            ("platform/tween/CMakeLists.txt", "corvane_module(corvane_tween DEPS corvane_nowhere)\n",
             "links corvane_nowhere, which no listed module defines"),
        ]
        failures = []
        if check(root):
            failures.append("the unchanged copy does not pass")
        for path, text, expected in cases:
            full = os.path.join(root, path)
            saved = open(full).read() if os.path.exists(full) else None
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
            report = "\n".join(check(root))
            if saved is None:
                os.remove(full)
            else:
                with open(full, "w") as f:
                    f.write(saved)
            if expected is None and report:
                failures.append(f"{path}: sound includes were refused:\n{report}")
            elif expected is not None and expected not in report:
                failures.append(f"{path}: expected '{expected}', got:\n{report or '(pass)'}")
        for f in failures:
            print("check_layers self-test: " + f)
        if failures:
            return 1
        print(f"check_layers self-test: {len(cases)} planted cases behave")
        return 0
    finally:
        shutil.rmtree(work)


def main(argv):
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    if argv == ["--self-test"]:
        return self_test(os.path.abspath(root))
    if len(argv) == 2 and argv[0] == "--root":
        root = argv[1]
    elif argv:
        print("usage: check_layers.py [--root DIR | --self-test]", file=sys.stderr)
        return 2
    errors = check(os.path.abspath(root))
    for e in errors:
        print("check_layers: " + e)
    if errors:
        return 1
    print("check_layers: every include stays inside its module's dependencies "
          "(platform/ <- corvane/ <- app/ <- tools/)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
