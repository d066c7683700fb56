#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and starts Quillmere. Without an X display
# it runs the scripted demonstration inside a private X server instead.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$root/build/src/app/quillmere"
fi
echo "run: no X display; running the demonstration in a private X server"
exec "$root/build/demo/quillmere-demo" "$root/demo-output"
