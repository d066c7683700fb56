# SPDX-License-Identifier: GPL-3.0-or-later
# Screen grab on a private 2880 x 1800 Xvfb, with `xwd -root` timed as the reference.
quillmere_bench(bench_screen_grab SOURCES ScreenGrabBench.cpp
    DEPS quillmere::memo quillmere::x11harness Qt6::Widgets Qt6::Test)
