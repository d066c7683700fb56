quillmere_bench(canvas_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CanvasBench.cpp DEPS quillmere::memo)
