# SPDX-License-Identifier: GPL-3.0-or-later
# Grab and save against scrot at five screen sizes, each on its own Xvfb with xcompmgr.
quillmere_bench(bench_save SOURCES SaveBench.cpp
    DEPS quillmere::pages quillmere::x11harness quillmere::testsupport Qt6::Widgets)
