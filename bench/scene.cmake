# SPDX-License-Identifier: GPL-3.0-or-later
# Scene detection on a private 2880 x 1800 Xvfb: one tick, the comparison, and the watcher's share of a core.
quillmere_bench(bench_scene SOURCES SceneBench.cpp
    DEPS quillmere::memo quillmere::x11harness Qt6::Widgets Qt6::Test)
