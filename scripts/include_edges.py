#!/usr/bin/env python3
"""Counts the #include edges that run up between the build's layers.

Reads every tzm_add_layer() of the CMake files (its folders and the layers it links), then every
quoted #include of the sources in those folders. An include is an edge up when the header's
folder belongs to a layer the includer's layer neither is nor links (directly or through others),
or, inside a library of several folders, from a folder to one listed after it (folders are
listed lowest first), or when a file that is not a test source (*_test.cpp, *_fuzz.cpp,
*_bench.cpp) reaches into testing/. Prints each such edge, the libraries that span more than one
folder, and the count.

    ./scripts/include_edges.py [folder...]   # only sources under these folders (default: all)
Exit status 1 when an edge runs up.
"""
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir))
SCOPE = [arg.rstrip("/") for arg in sys.argv[1:]]
SKIP_DIRS = {"build", ".git", "node_modules"}
TEST_SOURCE = re.compile(r"_(test|fuzz|bench)\.cpp$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LAYER_CALL = re.compile(r"tzm_add_layer\s*\(([^)]*)\)", re.S)
SET_CALL = re.compile(r"^\s*set\s*\(\s*(\w+)\s+\"?([^\s\")]+)\"?\s*\)", re.M)
KEYWORDS = {"STATIC", "SHARED", "INTERFACE", "FOLDERS", "EXCLUDE", "LINKS", "PRIVATE_LINKS"}


def cmake_files():
    for top, dirs, files in os.walk(ROOT):
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not d.startswith(".")]
        for name in files:
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                yield os.path.join(top, name)


def read_layers():
    """{target: (folders, links, exclude)} from every tzm_add_layer call."""
    layers = {}
    for path in cmake_files():
        with open(path, encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        variables = dict(SET_CALL.findall(text))
        for call in LAYER_CALL.findall(text):
            words = re.sub(r"\$\{(\w+)\}", lambda m: variables.get(m.group(1), m.group(0)),
                           call).split()
            if not words or words[0].startswith("<"):
                continue
            target, section, folders, links, exclude = words[0], None, [], [], None
            for word in words[1:]:
                if word in KEYWORDS:
                    section = word
                elif section == "FOLDERS":
                    folders.append(word.strip('"').rstrip("/"))
                elif section in ("LINKS", "PRIVATE_LINKS"):
                    links.append(word)
                elif section == "EXCLUDE" and "${" not in word:
                    # Sources the layer leaves to another target (a program beside it).
                    exclude = re.compile(word.strip('"').replace("\\\\", "\\"))
            layers[target] = (folders, links, exclude)
    return layers


def closure(layers):
    below = {}

    def walk(target, seen):
        for link in layers.get(target, ((), (), None))[1]:
            if link in layers and link not in seen:
                seen.add(link)
                walk(link, seen)
        return seen

    for target in layers:
        below[target] = walk(target, {target})
    return below


def main():
    layers = read_layers()
    below = closure(layers)
    folder_layer = {folder: target for target, (folders, _, _) in layers.items()
                    for folder in folders}
    edges = []
    rank = {folder: index for _, (folders, _, _) in layers.items()
            for index, folder in enumerate(folders)}
    for folder, layer in sorted(folder_layer.items()):
        if SCOPE and not any(folder == s or folder.startswith(s + "/") for s in SCOPE):
            continue
        full = os.path.join(ROOT, folder)
        if not os.path.isdir(full):
            continue
        for name in sorted(os.listdir(full)):
            if not name.endswith((".h", ".cpp")):
                continue
            exclude = layers[layer][2]
            if exclude and exclude.search(name):
                continue
            with open(os.path.join(full, name), encoding="utf-8", errors="replace") as f:
                includes = INCLUDE.findall(f.read())
            is_test = bool(TEST_SOURCE.search(name))
            for header in includes:
                target_folder = os.path.dirname(header)
                if not target_folder or target_folder == folder:
                    continue
                if target_folder.split("/")[0] == "testing" and not folder.startswith("testing"):
                    if not is_test:
                        edges.append((f"{folder}/{name}", header, layer, "testing/"))
                    continue
                target_layer = folder_layer.get(target_folder)
                if target_layer is None:
                    continue
                if target_layer == layer:
                    if rank[target_folder] < rank[folder]:
                        continue
                elif target_layer in below[layer]:
                    continue
                if is_test and target_folder.startswith("testing"):
                    continue
                edges.append((f"{folder}/{name}", header, layer, target_layer))
    for source, header, layer, target_layer in edges:
        print(f"up: {source} -> {header}  ({layer} -> {target_layer})")
    for target, (folders, _, _) in sorted(layers.items()):
        if len(folders) > 1 and (not SCOPE or any(f.startswith(s) for f in folders for s in SCOPE)):
            print(f"library of {len(folders)} folders: {target}: {' '.join(folders)}")
    print(f"include edges up: {len(edges)}")
    return 1 if edges else 0


if __name__ == "__main__":
    sys.exit(main())
