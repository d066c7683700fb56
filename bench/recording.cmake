# SPDX-License-Identifier: GPL-3.0-or-later
# Screen recording against `ffmpeg -f x11grab` on a private 1920 x 1080 server
# (CPU per recorded second, frames dropped, A/V offset, joining against concat).
add_executable(bench_recording RecordingBench.cpp)
target_link_libraries(bench_recording PRIVATE quillmere::recording quillmere::x11harness quillmere::testsupport
    Qt6::Widgets Qt6::Test)
quillmere_warnings(bench_recording)
# Sound against picture: clicks heard as a full-screen window flashes, their onsets found in the MP4.
pkg_check_modules(SYNC_BENCH_DEPS REQUIRED IMPORTED_TARGET libpulse-simple xcb)
add_executable(bench_recording_sync RecordingSyncBench.cpp)
target_link_libraries(bench_recording_sync PRIVATE quillmere::recording quillmere::x11harness quillmere::testsupport
    Qt6::Widgets Qt6::Test PkgConfig::SYNC_BENCH_DEPS)
quillmere_warnings(bench_recording_sync)
