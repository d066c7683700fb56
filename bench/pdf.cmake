# SPDX-License-Identifier: GPL-3.0-or-later
# PDF opening, memory, an incremental save and rendering on texlive's books, beside pdftoppm and mutool.
quillmere_bench(bench_pdf SOURCES PdfBench.cpp DEPS quillmere::pdf quillmere::formats Qt6::Widgets)
