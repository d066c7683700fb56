# SPDX-License-Identifier: GPL-3.0-or-later
# What the windows' redirection after a grab costs other programs' drawing without a compositor (x11perf, a 60 fps client).
quillmere_bench(bench_redirect SOURCES RedirectBench.cpp
    DEPS quillmere::platform quillmere::x11harness quillmere::testsupport Qt6::Widgets)
