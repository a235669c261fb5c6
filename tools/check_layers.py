#!/usr/bin/env python3
"""Checks the link graph of the build against the layers the libraries stack in.

    check_layers.py BUILD_DIR    asks CMake for the graph of a configured tree
    check_layers.py --dot FILE   reads a graph CMake already wrote (--graphviz)
    check_layers.py --self-test  runs the checker on small hand-made graphs

Fails (exit 1, one line per fault) when the graph has a cycle, when a library
of the project is in no layer of the table below, or when a library reaches,
directly or through others, a library of a layer it must not use. Prints one
line "layers OK: ..." otherwise.
"""

import fnmatch
import os
import re
import subprocess
import sys
import tempfile

# The layers, lowest first: (layer, the libraries in it, the layers it may
# use). A layer may use its own libraries, those it names and, through them,
# what they may use; anything else it reaches is a fault. Layers whose folders
# have not landed yet stand here already so that new modules keep to them.
# Outside libraries are free to all except the ones placed in a layer here
# (the window system, fonts and screen come with the device UI).
LAYERS = [
    ("name tables", ["lark_names_*"], []),
    ("device", ["device"], []),
    ("device UI",
     ["device_ui", "PkgConfig::LARK_UI_DEPS", "SDL2::*", "Freetype::*", "Fontconfig::*",
      "*/libSDL2*", "*/libfreetype*", "*/libfontconfig*"],
     ["device"]),
    ("device framework", ["device_framework"], ["device UI"]),
    ("port core", ["port_core"], ["device"]),
    ("base", ["base", "base_test_main"], ["port core", "name tables"]),
    ("port services", ["port"], ["base"]),
    ("runtime modules",
     ["imaging", "imaging_*", "net", "net_*", "markup", "markup_*", "style", "style_css*",
      "script", "script_*", "crypto", "crypto_*"],
     ["port services"]),
    ("port UI", ["port_ui"], ["runtime modules", "device framework"]),
    ("engine", ["engine", "engine_*"], ["port UI"]),
    # Computed style, images, layout and painting read the page's fonts,
    # settings and loads directly; the engine reaches them through hooks
    # they install.
    ("layout", ["style_computed", "style_images", "style_layout", "style_paint"], ["engine"]),
    ("documents",
     ["html", "html_*", "bindings", "bindings_*", "svg", "svg_*", "smil", "smil_*",
      "plugins", "plugins_*", "offline", "offline_*"],
     ["layout"]),
    ("shell", ["shell", "shell_*"], ["documents"]),
    ("programs", ["appletplug", "appletplug_*", "setup", "setup_*", "launcher", "launcher_*"],
     ["shell"]),
    # Test and fuzz support links nothing of the project.
    ("test support", ["lark_fuzz_driver", "lark_test_peer", "lark_test_watchdog", "nptest", "npmedia"], []),
]

# Shapes CMake gives the project's own libraries in its graph.
LIBRARY_SHAPES = {"octagon", "doubleoctagon", "tripleoctagon", "pentagon", "hexagon"}

NODE = re.compile(r'^\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]*)",\s*shape\s*=\s*(\w+)')
EDGE = re.compile(r'^\s*"(node\d+)"\s*->\s*"(node\d+)"')


def parse_dot(text):
    """Returns ({name: shape}, {name: set of names it links})."""
    labels, shapes, links = {}, {}, {}
    for line in text.splitlines():
        m = NODE.match(line)
        if m:
            labels[m.group(1)] = m.group(2)
            shapes[m.group(2)] = m.group(3)
            links.setdefault(m.group(2), set())
            continue
        m = EDGE.match(line)
        if m and m.group(1) in labels and m.group(2) in labels:
            links[labels[m.group(1)]].add(labels[m.group(2)])
    return shapes, links


def layer_of(name, shapes=None):
    """The layer of a library (programs, tests and fuzz targets have none)."""
    if shapes is not None and shapes.get(name) == "egg":
        return None
    for layer, patterns, _ in LAYERS:
        if any(fnmatch.fnmatchcase(name, p) for p in patterns):
            return layer
    return None


def reachable_layers():
    """{layer: the layers it may reach}, itself included."""
    uses = {layer: used for layer, _, used in LAYERS}
    result = {}
    for layer in uses:
        seen, todo = set(), [layer]
        while todo:
            current = todo.pop()
            if current not in seen:
                seen.add(current)
                todo.extend(uses[current])
        result[layer] = seen
    return result


def find_cycle(links):
    """One cycle as a list of names (first == last), or None."""
    WHITE, GREY, BLACK = 0, 1, 2
    colour = {name: WHITE for name in links}
    for start in sorted(links):
        if colour[start] != WHITE:
            continue
        path, stack = [start], [iter(sorted(links[start]))]
        colour[start] = GREY
        while stack:
            step = next(stack[-1], None)
            if step is None:
                colour[path.pop()] = BLACK
                stack.pop()
            elif colour.get(step, WHITE) == GREY:
                return path[path.index(step):] + [step]
            elif colour.get(step, WHITE) == WHITE:
                colour[step] = GREY
                path.append(step)
                stack.append(iter(sorted(links.get(step, ()))))
    return None


def check(shapes, links):
    """Returns the list of faults (empty when the graph keeps to the layers)."""
    faults = []
    cycle = find_cycle(links)
    if cycle:
        faults.append("cycle: " + " -> ".join(cycle))
    allowed = reachable_layers()
    for name in sorted(links):
        own = layer_of(name, shapes)
        if own is None:
            if shapes.get(name) in LIBRARY_SHAPES and "::" not in name:
                faults.append(f"{name}: in no layer; add it to the table in {os.path.basename(__file__)}")
            continue
        seen, todo = set(), list(links[name])
        while todo:
            other = todo.pop()
            if other in seen:
                continue
            seen.add(other)
            todo.extend(links.get(other, ()))
            layer = layer_of(other, shapes)
            if layer is not None and layer not in allowed[own]:
                faults.append(f"{name} ({own}) reaches {other} ({layer}), which it must not use")
    return faults


def graph_of_build(build_dir):
    with tempfile.TemporaryDirectory() as scratch:
        dot = os.path.join(scratch, "links.dot")
        subprocess.run(["cmake", f"--graphviz={dot}", build_dir], check=True,
                       stdout=subprocess.DEVNULL)
        with open(dot, encoding="utf-8") as f:
            return f.read()


def dot_of(edges, programs=()):
    """A graph in CMake's form from "a -> b" strings (for the self-test)."""
    names = sorted({n for e in edges for n in e.split(" -> ")})
    ids = {n: f"node{i}" for i, n in enumerate(names)}
    lines = ["digraph \"test\" {"]
    lines += [f'    "{ids[n]}" [ label = "{n}", shape = {"egg" if n in programs else "octagon"} ];'
              for n in names]
    for e in edges:
        a, b = e.split(" -> ")
        lines.append(f'    "{ids[a]}" -> "{ids[b]}"  // {a} -> {b}')
    return "\n".join(lines + ["}"])


def self_test():
    layered = ["base -> port_core", "port -> base", "port -> device", "script -> base",
               "crypto -> port", "device_ui -> device", "device_framework -> device_ui",
               "port_ui -> port", "port_ui -> net", "port_ui -> device_framework",
               "net -> base", "markup -> lark_names_markup_colors", "device_ui -> PkgConfig::LARK_UI_DEPS",
               "engine -> port_ui", "html -> engine", "shell -> html", "imaging -> ZLIB::ZLIB"]
    cases = [
        # (what, edges, a piece one fault line must show, or None for a clean graph)
        ("the layered graph", layered, None),
        ("a cycle through base and the port", layered + ["port_core -> port"], "cycle: "),
        ("a direct cycle", ["base -> port_core", "port_core -> base"],
         "cycle: base -> port_core -> base"),
        ("the runtime linking the UI", layered + ["script -> port_ui"], "script (runtime modules) reaches"),
        ("the runtime reaching the device UI through the port",
         layered + ["port -> device_ui"], "reaches PkgConfig::LARK_UI_DEPS"),
        ("base linking an upper layer", layered + ["base -> net"], "base (base) reaches net"),
        ("layout over the engine", layered + ["style_layout -> engine", "html -> style_layout"], None),
        ("the engine linking layout", layered + ["engine -> style_paint"],
         "engine (engine) reaches style_paint (layout)"),
        ("a library in no layer", layered + ["gadget -> base"], "gadget: in no layer"),
        ("a program named like a library", layered + ["crypto_fuzz -> crypto",
                                                      "crypto_fuzz -> lark_fuzz_driver"], None),
    ]
    failed = 0
    for what, edges, expected in cases:
        faults = check(*parse_dot(dot_of(edges, programs={"crypto_fuzz"})))
        ok = (not faults) if expected is None else any(expected in f for f in faults)
        if not ok:
            failed += 1
            print(f"FAIL {what}: expected {expected or 'no fault'}, got {faults}")
    if failed:
        return 1
    print(f"layers self-test OK: {len(cases)} graphs")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) == 3 and argv[1] == "--dot":
        with open(argv[2], encoding="utf-8") as f:
            text = f.read()
    elif len(argv) == 2 and not argv[1].startswith("-"):
        text = graph_of_build(argv[1])
    else:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    shapes, links = parse_dot(text)
    faults = check(shapes, links)
    for fault in faults:
        print("layers: " + fault)
    if faults:
        return 1
    libraries = sum(1 for n in links if layer_of(n, shapes) and "::" not in n and "/" not in n)
    print(f"layers OK: {libraries} libraries, no cycle, each within its layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
