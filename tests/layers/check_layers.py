#!/usr/bin/env python3
"""Checks that the engine's layers hold: no include runs upward, and the build compiles every
engine source against the view of its own layer, where an upward include does not resolve.

Usage: check_layers.py <engine source folder> <layer views folder> <compile_commands.json>
                       <c++ compiler> <layer>... (bottom to top)
"""
import json
import os
import re
import shlex
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
SOURCE_SUFFIXES = ('.cpp', '.h')


def layer_of(engine, path):
    rel = os.path.relpath(path, engine)
    return rel.split(os.sep)[0]


def main():
    engine, views, commands_file = (os.path.realpath(a) for a in sys.argv[1:4])
    cxx = sys.argv[4]
    layers = sys.argv[5:]
    rank = {layer: i for i, layer in enumerate(layers)}
    problems = []

    # 1. Every view shows its layer and those below it, nothing else.
    for layer in layers:
        view = os.path.join(views, layer)
        want = {l: os.path.join(engine, l) for l in layers[:rank[layer] + 1]}
        have = {}
        for name in sorted(os.listdir(view)) if os.path.isdir(view) else []:
            have[name] = os.path.realpath(os.path.join(view, name))
        if have != want:
            problems.append(f'view of {layer} shows {sorted(have)}, not {sorted(want)}')

    # 2. The include graph of the sources: each include names a layer at or below its own.
    sources = []
    for top, _, files in os.walk(engine):
        for f in files:
            if f.endswith(SOURCE_SUFFIXES):
                sources.append(os.path.join(top, f))
    for path in sorted(sources):
        layer = layer_of(engine, path)
        if layer not in rank:
            problems.append(f'{os.path.relpath(path, engine)} is in no layer')
            continue
        with open(path, encoding='utf-8') as f:
            text = f.read()
        for kind, name in INCLUDE.findall(text):
            first = name.split('/')[0]
            where = f'{os.path.relpath(path, engine)}: #include {name}'
            if kind == '"' and (name.startswith('/') or '..' in name.split('/')):
                problems.append(f'{where} leaves the layer views')
            elif kind == '"' and first not in rank:
                problems.append(f'{where} names no layer')
            elif first in rank and rank[first] > rank[layer]:
                problems.append(f'{where} runs upward ({layer} -> {first})')

    # 3. The build compiles each engine source against its own layer's view (or those below),
    # and never against a folder of the source tree itself.
    project = os.path.dirname(engine)
    with open(commands_file, encoding='utf-8') as f:
        commands = json.load(f)
    compiled = set()
    for entry in commands:
        path = os.path.realpath(os.path.join(entry['directory'], entry['file']))
        args = shlex.split(entry['command']) if 'command' in entry else entry['arguments']
        output = entry.get('output') or (args[args.index('-o') + 1] if '-o' in args else '')
        # Tests that compile an engine source into themselves build with their own folders.
        if not path.startswith(engine + os.sep) or not output.startswith(os.path.basename(engine) + '/'):
            continue
        compiled.add(path)
        layer = layer_of(engine, path)
        dirs = []
        for i, a in enumerate(args):
            for flag in ('-I', '-isystem', '-iquote'):
                if a == flag and i + 1 < len(args):
                    dirs.append(args[i + 1])
                elif a.startswith(flag) and len(a) > len(flag) and flag == '-I':
                    dirs.append(a[2:])
        for d in dirs:
            d = os.path.normpath(os.path.join(entry['directory'], d))
            rel = os.path.relpath(path, engine)
            if os.path.dirname(d) == os.path.normpath(views):
                seen = os.path.basename(d)
                if seen not in rank or rank[seen] > rank.get(layer, -1):
                    problems.append(f'{rel} is compiled with the view of {seen}')
            elif d == project or d.startswith(project + os.sep):
                problems.append(f'{rel} is compiled with the source folder {d}')
    for path in sorted(sources):
        rel = os.path.relpath(path, engine)
        if path.endswith('.cpp') and '/windows/' not in '/' + rel and path not in compiled:
            problems.append(f'{rel} is not compiled by the build')

    # 4. In the view of each layer, a header of every layer above it does not resolve.
    headers = {}
    for path in sorted(sources):
        if path.endswith('.h'):
            headers.setdefault(layer_of(engine, path), os.path.relpath(path, engine))
    for layer in layers:
        for above in layers[rank[layer] + 1:]:
            header = headers.get(above)
            if header is None:
                continue
            probe = f'#include "{header}"\n'
            run = subprocess.run([cxx, '-std=c++17', '-E', '-x', 'c++', '-I', os.path.join(views, layer),
                                  '-o', os.devnull, '-'], input=probe, capture_output=True, text=True)
            if run.returncode == 0 or 'No such file' not in run.stderr:
                problems.append(f'"{header}" resolves in the view of {layer}')
            else:
                print(f'{layer}: "{header}" does not resolve, as it must not')

    for p in problems:
        print('layers:', p, file=sys.stderr)
    if problems:
        return 1
    print(f'layers: {len(sources)} sources of {len(layers)} layers, no upward include')
    return 0


if __name__ == '__main__':
    sys.exit(main())
