# SPDX-License-Identifier: GPL-3.0-or-later
# The images window opened on 1,000 pages against loading every full image on the main thread.
quillmere_bench(library_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LibraryBench.cpp DEPS quillmere::library)
