# SPDX-License-Identifier: GPL-3.0-or-later
# Scene detection on a private 2880 x 1800 Xvfb: one tick, the comparison, and the watcher's share of a core.
quillmere_bench(bench_scene SOURCES SceneBench.cpp
    DEPS quillmere::memo quillmere::x11harness Qt6::Widgets Qt6::Test)

# The same on headless gnome-shell, where the watcher reads the shared monitor's ScreenCast stream.
add_executable(bench_scene_gnome SceneGnomeBench.cpp)
target_link_libraries(bench_scene_gnome PRIVATE quillmere::platform quillmere::waylandrig quillmere::testsupport
    Qt6::Widgets Qt6::Test)
target_compile_definitions(bench_scene_gnome PRIVATE QUILLMERE_EXECUTABLE="$<TARGET_FILE:quillmere>")
add_dependencies(bench_scene_gnome quillmere)
quillmere_warnings(bench_scene_gnome)
