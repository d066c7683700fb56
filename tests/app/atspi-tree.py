#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the accessibility tree of the application named in argv[1], one node a
# line: depth (as indentation), role, name, description and states, "|" apart.
# Waits up to argv[2] seconds for the application to appear on the bus.
import sys
import time

import pyatspi


def walk(node, depth, lines):
    states = ",".join(pyatspi.stateToString(s) for s in node.getState().getStates())
    lines.append("%s%s|%s|%s|%s" % ("  " * depth, node.getRoleName(), node.name, node.description, states))
    for child in node:
        if child is not None:
            walk(child, depth + 1, lines)


deadline = time.time() + float(sys.argv[2])
apps = []
while not apps and time.time() < deadline:
    apps = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == sys.argv[1]]
    if not apps:
        time.sleep(0.3)
lines = []
for app in apps:
    walk(app, 0, lines)
print("\n".join(lines))
sys.exit(0 if apps else 1)
