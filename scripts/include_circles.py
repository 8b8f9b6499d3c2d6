#!/usr/bin/env python3
"""Finds include circles between the classes of a source tree.

A class is a file pair X.h / X.cpp. Class X depends on class Y when X.h or
X.cpp includes "Y.h" (by its plain name or a path ending in it). A circle is
a set of classes that reach each other through such includes; the tree is
free of circles when every class can be built and understood from the
classes below it alone.

Usage: include_circles.py FOLDER [FOLDER ...]
Prints each circle (its classes, and one include chain that closes it) and
exits with 1 when there is one; prints nothing and exits with 0 otherwise.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def classes_of(folders):
    """Maps each class name to the files of its pair."""
    found = {}
    for folder in folders:
        for root, _dirs, files in os.walk(folder):
            for name in files:
                stem, ext = os.path.splitext(name)
                if ext in ('.h', '.cpp'):
                    found.setdefault(stem, []).append(os.path.join(root, name))
    return found


def graph_of(classes):
    edges = {name: set() for name in classes}
    for name, files in classes.items():
        for path in files:
            with open(path, encoding='utf-8', errors='replace') as source:
                text = source.read()
            for included in INCLUDE.findall(text):
                stem = os.path.splitext(os.path.basename(included))[0]
                if stem != name and stem in classes and included.endswith('.h'):
                    edges[name].add(stem)
    return edges


def strongly_connected(edges):
    """Tarjan's algorithm, without recursion."""
    index = {}
    low = {}
    on_stack = set()
    stack = []
    groups = []
    counter = 0
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))
    return groups


def chain_in(group, edges):
    """One closed include chain through the first class of the group."""
    members = set(group)
    start = group[0]
    previous = {start: None}
    queue = [start]
    while queue:
        node = queue.pop(0)
        for child in sorted(edges[node]):
            if child == start:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [start]
            if child in members and child not in previous:
                previous[child] = node
                queue.append(child)
    return group


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    classes = classes_of(argv[1:])
    edges = graph_of(classes)
    groups = strongly_connected(edges)
    for group in groups:
        print('circle of %d classes: %s' % (len(group), ', '.join(group)))
        print('  for example: ' + ' -> '.join(chain_in(group, edges)))
    return 1 if groups else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
