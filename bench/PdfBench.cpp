// SPDX-License-Identifier: GPL-3.0-or-later
// PDF figures on real files (Debian's texlive documentation), each beside its
// peer's from the same run, with the ratio:
//  - opening source3.pdf (1,611 pages) to its first page rendered at 2x against
//    `pdftoppm -r 144 -f 1 -l 1` writing PPM (aim: at most 1.0x), and the real
//    PDF window opening it until its page has been painted on screen;
//  - the memory an open PDF takes to show its first page, for source3.pdf and
//    for a book of several thousand pages joined from the texlive files by
//    qpdf, against mutool's peak drawing that page (aim: at most 2x, the same
//    for both books);
//  - one Ink annotation saved incrementally into the joined book by a fresh
//    process, CPU and peak memory, against `mutool run` adding the same
//    annotation with an incremental save (aim: at most 1.0x);
//  - rendering 50 pages of source3.pdf at 2x against `pdftoppm -r 144` (aim:
//    at most 1.0x).
//
//     bench_pdf [work folder]     (the joined book is kept there between runs)

#include "formats/PdfDocument.h"
#include "pdf/PDFWindowController.h"
#include "pdf/PdfView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

const QString texDocs = "/usr/share/doc/texlive-doc/latex/";
const QString source3 = texDocs + "l3kernel/source3.pdf";
const QString source2e = texDocs + "base/source2e.pdf";

double milliseconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double ratio(double ours, double peer)
{
    return peer > 0 ? ours / peer : 0;
}

// What a finished child process cost: wall time, CPU (user + system) and peak
// resident memory, as GNU time reports them. (A child started straight from
// this process would count this process's own memory as its peak: the
// kernel keeps the peak of the memory a process had before it ran another
// program.)
struct ChildCost {
    bool ok = false;
    double wallMs = 0;
    double cpuSeconds = 0;
    double peakMiB = 0;
};

// Runs `arguments` (the program first) with its output sent to `output`.
ChildCost runChild(const QStringList& arguments, const QString& output = "/dev/null")
{
    const QString figures = QDir::tempPath() + QString("/quillmere-bench-pdf-%1.time").arg(::getpid());
    QProcess child;
    child.setStandardOutputFile(output);
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    child.start("/usr/bin/time", QStringList { "-f", "%U %S %M", "-o", figures } + arguments);
    ChildCost cost;
    if (!child.waitForFinished(120000))
        return cost;
    cost.wallMs = milliseconds(timer);
    QFile file(figures);
    file.open(QIODevice::ReadOnly);
    const QList<QByteArray> values = file.readAll().trimmed().split('\n').last().split(' ');
    file.remove();
    if (values.size() != 3)
        return cost;
    cost.ok = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    cost.cpuSeconds = values[0].toDouble() + values[1].toDouble();
    cost.peakMiB = values[2].toDouble() / 1024;
    return cost;
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
long statusKiB(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key) {
            long value = 0;
            status >> value;
            return value;
        }
    }
    return 0;
}

// Child: opens `path`, renders its first page at 2x and prints the peak
// memory this took above what the process held before, in KiB.
int openMemoryChild(const QString& path)
{
    const long before = statusKiB("VmRSS:");
    auto document = PdfDocument::open(path).document;
    if (!document || document->render(0, 2).isNull())
        return 1;
    std::printf("%ld\n", statusKiB("VmHWM:") - before);
    return 0;
}

// The stroke both programs add to the first page (page space, points).
const std::vector<QPointF> stroke { { 50, 600 }, { 300, 620 }, { 500, 600 } };

// Child: opens `path` and saves one Ink annotation into it.
int saveInkChild(const QString& path)
{
    auto document = PdfDocument::open(path).document;
    if (!document)
        return 1;
    PdfAnnotation ink;
    ink.kind = PdfAnnotationKind::ink;
    ink.page = 0;
    ink.paths = { QPolygonF(QList<QPointF>(stroke.begin(), stroke.end())) };
    ink.borderWidth = 3;
    ink.color = Qt::red;
    PdfEdits edits;
    edits.added.push_back(ink);
    if (!document->save(edits, path) || document->lastSaveMode() != PdfDocument::SaveMode::incremental)
        return 1;
    return 0;
}

// The same annotation through mutool's scripting (MuPDF's page space is y
// down, so the points are turned).
QString writeMutoolScript(const QString& folder, double pageHeight)
{
    QString points;
    for (const QPointF& p : stroke)
        points += QString("%1[%2, %3]").arg(points.isEmpty() ? "" : ", ").arg(p.x()).arg(pageHeight - p.y());
    const QString path = folder + "/ink.js";
    QFile script(path);
    script.open(QIODevice::WriteOnly | QIODevice::Truncate);
    script.write(QString("var doc = new PDFDocument(scriptArgs[0]);\n"
                         "var annot = doc.loadPage(0).createAnnotation(\"Ink\");\n"
                         "annot.setInkList([[%1]]);\n"
                         "annot.setColor([1, 0, 0]);\n"
                         "annot.setBorder(3);\n"
                         "annot.update();\n"
                         "doc.save(scriptArgs[0], \"incremental\");\n")
                     .arg(points)
                     .toUtf8());
    return path;
}

// The texlive books joined into one of several thousand pages, made once.
QString joinedBook(const QString& folder)
{
    const QString path = folder + "/joined-texlive.pdf";
    if (QFileInfo(path).size() > 0)
        return path;
    const QString partial = path + ".part";
    const int status
        = QProcess::execute("qpdf", { "--empty", "--pages", source3, source2e, source3, source2e, "--", partial });
    // qpdf's exit status 3 means warnings only.
    if ((status != 0 && status != 3) || !QFile::rename(partial, path))
        return {};
    return path;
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
    if (argc == 3 && std::string(argv[1]) == "--open-memory")
        return openMemoryChild(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::string(argv[1]) == "--save-ink")
        return saveInkChild(QString::fromLocal8Bit(argv[2]));

    QApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath() + "/quillmere-bench-pdf";
    QDir().mkpath(folder + "/ppm");
    if (!QFileInfo::exists(source3) || !QFileInfo::exists(source2e)) {
        std::printf("the texlive documentation is not installed (%s)\n", qPrintable(source3));
        return 1;
    }
    const QString joined = joinedBook(folder);
    auto book = PdfDocument::open(joined).document;
    if (!book)
        return 1;
    const int joinedPages = book->pageCount();
    const double firstPageHeight = book->geometry(0).mediaBox.height();
    book.reset();
    const int runs = 5;

    // 1. Opening to the first page at 2x, interleaved with pdftoppm.
    {
        std::vector<double> ours, peer;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            auto document = PdfDocument::open(source3).document;
            if (!document || document->render(0, 2).isNull())
                return 1;
            ours.push_back(milliseconds(timer));
            document.reset();
            peer.push_back(
                runChild({ "pdftoppm", "-r", "144", "-f", "1", "-l", "1", source3, folder + "/ppm/first" }).wallMs);
        }
        std::printf("open source3.pdf (1,611 pages) to its first page at 2x: ours %.1f ms, pdftoppm -r 144 of page 1 "
                    "to PPM %.1f ms, ratio ours/pdftoppm %.2f (aim at most 1.0)\n",
            median(ours), median(peer), ratio(median(ours), median(peer)));
        const double shown = windowToFirstPaint(source3);
        std::printf("open source3.pdf in the PDF window (%s) to its page painted: %.0f ms\n",
            qPrintable(QGuiApplication::platformName()), shown);
    }

    // 2. Memory to show the first page, in fresh processes.
    for (const QString& path : { source3, joined }) {
        const QString output = folder + "/memory.txt";
        const ChildCost ours = runChild({ self, "--open-memory", path }, output);
        QFile figures(output);
        figures.open(QIODevice::ReadOnly);
        const double oursMiB = figures.readAll().trimmed().toDouble() / 1024;
        const ChildCost peer = runChild({ "mutool", "draw", "-r", "144", "-o", folder + "/ppm/mutool.ppm", path, "1" });
        std::printf("memory to open %s (%d pages) and draw its first page at 2x: ours %.1f MiB above the process "
                    "before, mutool draw peak %.1f MiB, ratio %.2f (aim at most 2.0)%s\n",
            qPrintable(QFileInfo(path).fileName()), path == joined ? joinedPages : 1611, oursMiB, peer.peakMiB,
            ratio(oursMiB, peer.peakMiB), ours.ok && peer.ok ? "" : " FAILED");
    }

    // 3. One Ink annotation saved incrementally into the joined book, each
    //    program in a fresh process on a fresh copy.
    {
        const QString script = writeMutoolScript(folder, firstPageHeight);
        const QString copy = folder + "/save.pdf";
        std::vector<double> oursCpu, oursPeak, peerCpu, peerPeak;
        bool ok = true;
        qint64 appended = 0;
        for (int run = 0; run < 3; ++run) {
            QFile::remove(copy);
            QFile::copy(joined, copy);
            const ChildCost ours = runChild({ self, "--save-ink", copy });
            appended = QFileInfo(copy).size() - QFileInfo(joined).size();
            QFile::remove(copy);
            QFile::copy(joined, copy);
            const ChildCost peer = runChild({ "mutool", "run", script, copy });
            ok = ok && ours.ok && peer.ok;
            oursCpu.push_back(ours.cpuSeconds);
            oursPeak.push_back(ours.peakMiB);
            peerCpu.push_back(peer.cpuSeconds);
            peerPeak.push_back(peer.peakMiB);
        }
        QFile::remove(copy);
        std::printf("save one Ink annotation incrementally into a %d-page, %.1f MB book: ours %.2f s CPU and "
                    "%.1f MiB peak (%lld bytes appended), mutool run %.2f s CPU and %.1f MiB peak, ratio CPU %.2f, "
                    "memory %.2f (aim at most 1.0)%s\n",
            joinedPages, double(QFileInfo(joined).size()) / 1e6, median(oursCpu), median(oursPeak),
            static_cast<long long>(appended), median(peerCpu), median(peerPeak),
            ratio(median(oursCpu), median(peerCpu)), ratio(median(oursPeak), median(peerPeak)), ok ? "" : " FAILED");
    }

    // 4. Rendering 50 pages at 2x.
    {
        auto document = PdfDocument::open(source3).document;
        if (!document)
            return 1;
        QElapsedTimer timer;
        timer.start();
        for (int page = 0; page < 50; ++page)
            document->render(page, 2);
        const double ours = milliseconds(timer);
        const double peer
            = runChild({ "pdftoppm", "-r", "144", "-f", "1", "-l", "50", source3, folder + "/ppm/page" }).wallMs;
        std::printf("render 50 pages of source3.pdf at 2x: ours %.0f ms (%.1f ms a page), pdftoppm -r 144 to PPM "
                    "%.0f ms, ratio ours/pdftoppm %.2f (aim at most 1.0)\n",
            ours, ours / 50, peer, ratio(ours, peer));
    }
    QDir(folder + "/ppm").removeRecursively();
    return 0;
}
