# SPDX-License-Identifier: GPL-3.0-or-later
quillmere_bench(canvas_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CanvasBench.cpp DEPS quillmere::memo)
