# SPDX-License-Identifier: GPL-3.0-or-later
# Memory of the real program at rest and writing, against Gromit-MPX on the same server.
quillmere_bench(bench_memory SOURCES MemoryBench.cpp DEPS quillmere::x11harness quillmere::testsupport Qt6::Gui)
target_compile_definitions(bench_memory PRIVATE QUILLMERE_EXECUTABLE="$<TARGET_FILE:quillmere>")
add_dependencies(bench_memory quillmere)
