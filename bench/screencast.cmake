# SPDX-License-Identifier: GPL-3.0-or-later
# Recording on headless gnome-shell through the ScreenCast portal and PipeWire against
# `gst-launch-1.0 pipewiresrc ! x264enc` on the same kind of stream.
add_executable(bench_screencast ScreenCastBench.cpp)
target_link_libraries(bench_screencast PRIVATE quillmere::recording quillmere::waylandrig quillmere::testsupport
    Qt6::Widgets Qt6::Test)
target_compile_definitions(bench_screencast PRIVATE QUILLMERE_EXECUTABLE="$<TARGET_FILE:quillmere>")
add_dependencies(bench_screencast quillmere)
quillmere_warnings(bench_screencast)
# Recording on headless sway through wlr-screencopy against wf-recorder on the same output.
add_executable(bench_sway_recording SwayRecordingBench.cpp)
target_link_libraries(bench_sway_recording PRIVATE quillmere::recording quillmere::waylandrig quillmere::testsupport
    Qt6::Widgets Qt6::Test)
target_compile_definitions(bench_sway_recording PRIVATE QUILLMERE_EXECUTABLE="$<TARGET_FILE:quillmere>")
add_dependencies(bench_sway_recording quillmere)
quillmere_warnings(bench_sway_recording)
