# Screen recording against `ffmpeg -f x11grab` on a private 1920 x 1080 server
# (CPU per recorded second, frames dropped, A/V offset, joining against concat).
add_executable(bench_recording RecordingBench.cpp)
target_link_libraries(bench_recording PRIVATE quillmere::recording quillmere::x11harness quillmere::testsupport
    Qt6::Widgets Qt6::Test)
quillmere_warnings(bench_recording)
