# PDF rendering, opening (also in the real PDF window) and saving, with pdftoppm and a plain file copy timed as anchors.
quillmere_bench(bench_pdf SOURCES PdfBench.cpp DEPS quillmere::pdf quillmere::formats Qt6::Widgets)
