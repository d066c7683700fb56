# SPDX-License-Identifier: GPL-3.0-or-later
# The player's peak memory with an 8000x8000 movie against a small one, in the real program on a private Xvfb.
quillmere_bench(bench_player SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PlayerBench.cpp
    DEPS quillmere::x11harness quillmere::testsupport Qt6::Gui Qt6::Widgets Qt6::Test)
target_compile_definitions(bench_player PRIVATE QUILLMERE_EXECUTABLE="$<TARGET_FILE:quillmere>")
add_dependencies(bench_player quillmere)
