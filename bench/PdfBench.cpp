// PDF figures, each against its anchor in the same run:
//  - rendering 50 pages at 2x (144 dpi) against `pdftoppm -r 144` writing PPM;
//  - opening a 500-page file to its first page rendered at 2x (aim: under 200 ms),
//    and the real PDF window opening it until its page has been painted on screen;
//  - saving one stroke and one Korean text into a 50 MB file (aim: under 300 ms),
//    against copying the file once (the least any safe save must pay).
//
//     bench_pdf [work folder]

#include "formats/PdfAppearance.h"
#include "formats/PdfDocument.h"
#include "pdf/PDFWindowController.h"
#include "pdf/PdfView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Pages of text and shapes, like a lecture's slides or a paper.
void writeTextPages(const QString& path, int pages)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins({});
    QPainter painter(&writer);
    QFont font("Noto Sans CJK KR");
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        font.setPixelSize(22);
        painter.setFont(font);
        painter.drawText(QPointF(50, 70), QString("Chapter %1 · 제 %1 장").arg(page + 1));
        font.setPixelSize(10);
        painter.setFont(font);
        for (int line = 0; line < 60; ++line)
            painter.drawText(QPointF(50, 100 + line * 11),
                "The quick brown fox jumps over the lazy dog; 다람쥐 헌 쳇바퀴에 타고파. 0123456789");
        painter.setPen(QPen(Qt::darkBlue, 2));
        for (int i = 0; i < 20; ++i)
            painter.drawEllipse(QPointF(300 + i * 10, 780), 30 + i, 20);
    }
}

// Pages that each carry a photo-sized picture of noise (which no filter
// shrinks), until the file passes `bytes`.
void writeLargeFile(const QString& path, qint64 bytes)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins({});
    QPainter painter(&writer);
    QImage noise(1200, 900, QImage::Format_RGB32);
    // Qt stores such pictures as JPEG, about one byte a pixel for noise.
    const int pages = int(bytes / (1200 * 900)) + 1;
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        for (int y = 0; y < noise.height(); ++y) {
            auto* row = reinterpret_cast<quint32*>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                row[x] = QRandomGenerator::global()->generate() | 0xff000000;
        }
        painter.drawImage(QRectF(20, 20, 555, 416), noise);
        painter.drawText(QPointF(40, 500), QString("Photo %1").arg(page + 1));
    }
}

double milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Counts the paint events a widget has been sent.
class PaintCounter : public QObject {
public:
    int painted = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++painted;
        return false;
    }
};

// The PDF window opened on `path` until its page has been painted (the page
// is rendered inside the view's first paint); -1 when it does not open.
double windowToFirstPaint(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    PDFWindowController* window = PDFWindowController::show(path);
    if (!window)
        return -1;
    PaintCounter counter;
    window->pdfView()->viewport()->installEventFilter(&counter);
    while (counter.painted == 0 && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    // The event loop has returned from the paint that counted, so the page is drawn.
    const double shown = milliseconds(timer);
    window->pdfView()->viewport()->removeEventFilter(&counter);
    window->window()->close();
    return counter.painted > 0 ? shown : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    QDir().mkpath(folder);

    // 1. Rendering 50 pages at 2x.
    const QString fifty = folder + "/fifty.pdf";
    writeTextPages(fifty, 50);
    {
        auto document = PdfDocument::open(fifty).document;
        if (!document)
            return 1;
        QElapsedTimer timer;
        timer.start();
        qint64 pixels = 0;
        for (int page = 0; page < document->pageCount(); ++page)
            pixels += document->render(page, 2).sizeInBytes();
        const double ours = milliseconds(timer);
        QDir(folder).mkpath("ppm");
        timer.restart();
        QProcess::execute("pdftoppm", { "-r", "144", fifty, folder + "/ppm/page" });
        const double peer = milliseconds(timer);
        std::printf("render 50 pages at 2x: ours %.0f ms (%.1f ms a page, %lld MB of pixels), pdftoppm -r 144 to PPM "
                    "%.0f ms, ratio ours/pdftoppm %.2f\n",
            ours, ours / 50, static_cast<long long>(pixels >> 20), peer, ours / peer);
    }

    // 2. Opening 500 pages to the first page shown.
    const QString five = folder + "/five-hundred.pdf";
    writeTextPages(five, 500);
    {
        QElapsedTimer timer;
        timer.start();
        auto document = PdfDocument::open(five).document;
        const QImage first = document ? document->render(0, 2) : QImage();
        const double ours = milliseconds(timer);
        timer.restart();
        QProcess::execute("pdftoppm", { "-r", "144", "-f", "1", "-l", "1", five, folder + "/ppm/first" });
        const double peer = milliseconds(timer);
        std::printf("open 500 pages to the first page at 2x: ours %.0f ms (aim under 200), pdftoppm of page 1 "
                    "%.0f ms, ratio %.2f\n",
            ours, peer, ours / peer);
        const double shown = windowToFirstPaint(five);
        std::printf("open 500 pages in the PDF window (%s) to its page painted: %.0f ms (aim under 200)\n",
            qPrintable(QGuiApplication::platformName()), shown);
    }

    // 3. Saving one note into a 50 MB file.
    const QString large = folder + "/large.pdf";
    writeLargeFile(large, 50ll << 20);
    {
        auto document = PdfDocument::open(large).document;
        if (!document)
            return 1;
        PdfEdits edits;
        PdfAnnotation ink;
        ink.kind = PdfAnnotationKind::ink;
        ink.page = 0;
        ink.paths = { QPolygonF({ QPointF(50, 600), QPointF(300, 620), QPointF(500, 600) }) };
        ink.borderWidth = 3;
        ink.color = Qt::red;
        edits.added.push_back(ink);
        PdfAnnotation text;
        text.kind = PdfAnnotationKind::freeText;
        text.page = 0;
        text.text = "광합성 메모";
        text.font = QFont("Noto Sans CJK KR");
        text.font.setPointSizeF(16);
        text.color = Qt::blue;
        text.rect = QRectF(QPointF(60, 650), PdfAppearance::textBoxSize(text.text, text.font));
        edits.added.push_back(text);
        const qint64 before = QFileInfo(large).size();
        QElapsedTimer timer;
        timer.start();
        const bool saved = document->save(edits, large);
        const double ours = milliseconds(timer);
        timer.restart();
        QFile::remove(folder + "/copy.pdf");
        QFile::copy(large, folder + "/copy.pdf");
        const double copy = milliseconds(timer);
        std::printf(
            "save one stroke and one Korean text into a %.0f MB PDF: ours %.0f ms (%s, %lld bytes appended; aim "
            "under 300), one plain copy of the file %.0f ms, ratio %.2f\n",
            double(before) / (1 << 20), ours, saved ? "incremental" : "FAILED",
            static_cast<long long>(QFileInfo(large).size() - before), copy, ours / copy);
    }
    return 0;
}
