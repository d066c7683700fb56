# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up: from launching `quillmere` to its tray icon shown in a tray host, on a private Xvfb.
pkg_check_modules(STARTUP_BENCH_XCB REQUIRED IMPORTED_TARGET xcb)
quillmere_bench(bench_startup SOURCES StartupBench.cpp
    DEPS quillmere::x11harness quillmere::testsupport Qt6::Gui PkgConfig::STARTUP_BENCH_XCB)
target_compile_definitions(bench_startup PRIVATE QUILLMERE_EXECUTABLE="$<TARGET_FILE:quillmere>")
add_dependencies(bench_startup quillmere)
