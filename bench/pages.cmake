# SPDX-License-Identifier: GPL-3.0-or-later
# Page benchmarks: compose and PNG encode of a full page. Further figures
# (the screen grab, the whole save) add their sources and libraries here.
set(QUILLMERE_PAGES_BENCH_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/pages/PagesBenchMain.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/pages/ComposeBench.cpp
)
set(QUILLMERE_PAGES_BENCH_DEPS quillmere::pages)
quillmere_bench(pages_bench SOURCES ${QUILLMERE_PAGES_BENCH_SOURCES} DEPS ${QUILLMERE_PAGES_BENCH_DEPS})
