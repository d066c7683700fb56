#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs pdf.js (npm pdfjs-dist, a pinned version) into the given folder for
# the tests that check our PDF files in Chromium. npm verifies the package
# against the registry's integrity hash. Does nothing when it is already there.
set -euo pipefail
dest="$1"
version="3.11.174" # the last release with a classic (non-module) build
if [ -f "$dest/package/build/pdf.js" ] && [ -f "$dest/package/build/pdf.worker.js" ]; then
    exit 0
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "pdfjs-dist@$version" >/dev/null)
mkdir -p "$dest"
tar -xzf "$work/pdfjs-dist-$version.tgz" -C "$dest"
