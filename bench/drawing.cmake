# SPDX-License-Identifier: GPL-3.0-or-later
# Drawing: the real program against Gromit-MPX, driven by XTest on a private Xvfb with xcompmgr.
quillmere_bench(bench_drawing SOURCES DrawingBench.cpp DEPS quillmere::x11harness quillmere::testsupport Qt6::Gui)
target_compile_definitions(bench_drawing PRIVATE QUILLMERE_EXECUTABLE="$<TARGET_FILE:quillmere>")
add_dependencies(bench_drawing quillmere)
# How soon ink shows after a motion, against Gromit-MPX on the same server.
quillmere_bench(bench_ink_latency SOURCES InkLatencyBench.cpp DEPS quillmere::x11harness quillmere::testsupport Qt6::Gui)
target_compile_definitions(bench_ink_latency PRIVATE QUILLMERE_EXECUTABLE="$<TARGET_FILE:quillmere>")
add_dependencies(bench_ink_latency quillmere)
# Drawing on sway's layer against Gromit-MPX on XWayland, and the paused/writing switch.
quillmere_bench(bench_sway_drawing SOURCES SwayDrawingBench.cpp DEPS quillmere::waylandrig quillmere::testsupport Qt6::Gui)
target_compile_definitions(bench_sway_drawing PRIVATE QUILLMERE_EXECUTABLE="$<TARGET_FILE:quillmere>")
add_dependencies(bench_sway_drawing quillmere)
