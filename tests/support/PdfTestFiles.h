// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PDF fixtures made by the tests themselves (a small hand-written file made
// valid by the qpdf tool, then turned into its xref-stream, encrypted and
// damaged variants) and the independent readers that check what we wrote:
// qpdf --check, mutool show and draw, pdftoppm.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

namespace PdfTestFiles {

struct Run {
    int exitCode = -1;
    QByteArray output;
};

inline Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    // An exit code of -1 covers a crash here, and above a program that did not start or finish in
    // time, so comparing with 0 catches all of these. The output holds standard output and error
    // mixed.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll() };
}

// Two pages: 400 x 300 with a line of text, a blue square annotation of
// someone else and an ink stroke of someone else; 300 x 400 turned by 90°,
// with a link (page space 20..120 x 20..120) back to the first page.
inline QByteArray sourceText()
{
    // Both pages share this content. At 72 dpi a point is one pixel, and y runs upwards in a PDF,
    // so on the 300-point-high first page the green square at y 250 to 280 lands in image rows 20
    // to 49.
    const QByteArray content = "BT /F1 24 Tf 40 240 Td (Hello page) Tj ET\n0 0.6 0 rg 240 250 30 30 re f\n";
    QByteArray pdf = "%PDF-1.4\n";
    pdf += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    pdf += "2 0 obj << /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >> endobj\n";
    pdf += "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R "
           "/Resources << /Font << /F1 5 0 R >> >> /Annots [7 0 R 8 0 R] >> endobj\n";
    pdf += "4 0 obj << /Length " + QByteArray::number(content.size()) + " >> stream\n" + content + "endstream endobj\n";
    pdf += "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n";
    pdf += "6 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Rotate 90 /Contents 4 0 R "
           "/Resources << /Font << /F1 5 0 R >> >> /Annots [9 0 R] >> endobj\n";
    // Neither this square nor the ink stroke has an appearance stream (/AP), so a viewer has to
    // draw them from their properties. Flag 4 marks them as printable.
    pdf += "7 0 obj << /Type /Annot /Subtype /Square /Rect [300 20 380 80] /C [0 0 1] /BS << /W 4 >> "
           "/T (Someone) /F 4 >> endobj\n";
    pdf += "8 0 obj << /Type /Annot /Subtype /Ink /Rect [20 20 120 60] /InkList [[30 40 110 40]] /C [0 0 0] "
           "/BS << /W 2 >> /T (Someone) /F 4 >> endobj\n";
    pdf += "9 0 obj << /Type /Annot /Subtype /Link /Rect [20 20 120 120] /Dest [3 0 R /Fit] /Border [0 0 0] >> "
           "endobj\n";
    // There is no cross-reference table or startxref, which is why the text needs qpdf before use.
    pdf += "trailer << /Root 1 0 R /Size 10 >>\n%%EOF\n";
    return pdf;
}

// notesForbidden: encrypted with the user password and annotations not to be
// changed; notesForbiddenOpen: the same with an empty user password, so it
// opens without asking. threePages: the first page twice, then the second.
enum class Variant { classic, xrefStream, aes256, rc4, damaged, notesForbidden, notesForbiddenOpen, threePages };
inline const QString kUserPassword = "user-pw";
inline const QString kOwnerPassword = "owner-pw";

// Writes the fixture into `folder`; answers its path.
inline QString make(const QString& folder, Variant variant, const QString& name = {})
{
    const QString source = folder + "/source.pdf";
    const QString good = folder + "/good.pdf";
    if (!QFile::exists(good)) {
        QFile file(source);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sourceText());
        file.close();
        const Run fixed = run("qpdf", { "--static-id", source, good });
        EXPECT_TRUE(fixed.exitCode == 0 || fixed.exitCode == 3) << fixed.output.constData();
    }
    const QString path = folder + "/" + (name.isEmpty() ? QString("fixture-%1.pdf").arg(int(variant)) : name);
    QFile::remove(path);
    switch (variant) {
    case Variant::classic:
        EXPECT_TRUE(QFile::copy(good, path));
        break;
    case Variant::xrefStream:
        EXPECT_EQ(run("qpdf", { "--object-streams=generate", good, path }).exitCode, 0);
        break;
    case Variant::aes256:
        EXPECT_EQ(run("qpdf", { "--encrypt", kUserPassword, kOwnerPassword, "256", "--", good, path }).exitCode, 0);
        break;
    case Variant::rc4:
        EXPECT_EQ(run("qpdf",
                      { "--allow-weak-crypto", "--encrypt", kUserPassword, kOwnerPassword, "128", "--use-aes=n", "--",
                          good, path })
                      .exitCode,
            0);
        break;
    case Variant::notesForbidden:
    case Variant::notesForbiddenOpen: {
        const QString user = variant == Variant::notesForbidden ? kUserPassword : QString();
        const Run locked = run(
            "qpdf", { "--encrypt", user, kOwnerPassword, "256", "--modify-other=n", "--annotate=n", "--", good, path });
        EXPECT_EQ(locked.exitCode, 0) << locked.output.constData();
        break;
    }
    case Variant::threePages:
        EXPECT_EQ(run("qpdf", { "--empty", "--pages", good, "1,1,2", "--", path }).exitCode, 0);
        break;
    case Variant::damaged: {
        QFile in(good);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        const int at = bytes.lastIndexOf("startxref");
        bytes = bytes.left(at) + "startxref\n17\n%%EOF\n";
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        break;
    }
    }
    return path;
}

inline QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first page as pdftoppm or mutool draws it at 72 dpi.
inline QImage renderWith(const QString& tool, const QString& pdf, const QString& password = {}, int page = 1)
{
    const QString out = pdf + "." + tool;
    if (tool == "pdftoppm") {
        QStringList args
            = { "-r", "72", "-f", QString::number(page), "-l", QString::number(page), "-png", "-singlefile" };
        if (!password.isEmpty())
            args << "-upw" << password;
        // pdftoppm adds .png to the output name itself, while mutool below gets the full name.
        args << pdf << out;
        EXPECT_EQ(run("pdftoppm", args).exitCode, 0);
        return QImage(out + ".png");
    }
    QStringList args = { "draw", "-q", "-r", "72", "-o", out + ".png" };
    if (!password.isEmpty())
        args << "-p" << password;
    args << pdf << QString::number(page);
    EXPECT_EQ(run("mutool", args).exitCode, 0);
    return QImage(out + ".png");
}

// The first page as pdf.js draws it in headless Chromium, and the subtypes of
// its annotations as pdf.js reads them ("Ink+AP": with an appearance), with
// the kinds it takes them for (its AnnotationType names: "INK", "HIGHLIGHT").
struct PdfJsView {
    QImage page;
    QStringList annotations;
    QStringList types;
    QString error;
};

inline PdfJsView renderWithPdfJs(const QString& pdf, const QString& password = {})
{
    PdfJsView view;
    const Run install = run(QUILLMERE_PDFJS_SCRIPT, { QUILLMERE_PDFJS_DIR });
    if (install.exitCode != 0) {
        view.error = "pdf.js could not be installed: " + QString::fromLocal8Bit(install.output);
        return view;
    }
    const QString build = QString(QUILLMERE_PDFJS_DIR) + "/package/build";
    QByteArray html = R"(<!doctype html><html><head><meta charset="utf-8">
<script src="BUILD/pdf.js"></script><script src="BUILD/pdf.worker.js"></script></head>
<body><pre id="out">pending</pre><script>
const data = Uint8Array.from(atob("DATA"), c => c.charCodeAt(0));
pdfjsLib.GlobalWorkerOptions.workerSrc = "BUILD/pdf.worker.js";
(async () => {
  try {
    const pdf = await pdfjsLib.getDocument({data, password: "PASSWORD", isEvalSupported: false}).promise;
    const page = await pdf.getPage(1);
    const viewport = page.getViewport({scale: 1});
    const canvas = document.createElement("canvas");
    canvas.width = viewport.width; canvas.height = viewport.height;
    const context = canvas.getContext("2d");
    context.fillStyle = "white"; context.fillRect(0, 0, canvas.width, canvas.height);
    await page.render({canvasContext: context, viewport, annotationMode: pdfjsLib.AnnotationMode.ENABLE}).promise;
    const read = await page.getAnnotations();
    const annotations = read.map(a => a.subtype + (a.hasAppearance ? "+AP" : "")).join(",");
    // pdf.js's AnnotationType numbers (not exported by every build).
    const names = {1: "TEXT", 2: "LINK", 3: "FREETEXT", 4: "LINE", 5: "SQUARE", 6: "CIRCLE", 9: "HIGHLIGHT",
      15: "INK", 16: "POPUP"};
    const types = read.map(a => names[a.annotationType] || String(a.annotationType)).join(",");
    document.getElementById("out").textContent = "ANNOTS " + annotations + " TYPES " + types + " PNG "
      + canvas.toDataURL("image/png");
  } catch (e) { document.getElementById("out").textContent = "ERROR " + e; }
})();
</script></body></html>)";
    html.replace("BUILD", QUrl::fromLocalFile(build).toEncoded());
    html.replace("DATA", bytesOf(pdf).toBase64());
    html.replace("PASSWORD", password.toUtf8());
    const QString page = pdf + ".pdfjs.html";
    QFile file(page);
    if (!file.open(QIODevice::WriteOnly) || file.write(html) != html.size()) {
        view.error = "cannot write " + page;
        return view;
    }
    file.close();
    const QString profile = pdf + ".chromium";
    const Run shown = run("chromium",
        { "--headless", "--no-sandbox", "--disable-gpu", "--allow-file-access-from-files", "--user-data-dir=" + profile,
            "--virtual-time-budget=30000", "--dump-dom", QUrl::fromLocalFile(page).toString() });
    const QString dom = QString::fromUtf8(shown.output);
    const int annots = dom.indexOf("ANNOTS ");
    const int types = dom.indexOf(" TYPES ");
    const int png = dom.indexOf(" PNG data:image/png;base64,");
    if (annots < 0 || types < 0 || png < 0) {
        const int error = dom.indexOf("ERROR ");
        view.error = error >= 0 ? dom.mid(error, 200) : "chromium printed no page: " + dom.left(400);
        return view;
    }
    view.annotations = dom.mid(annots + 7, types - annots - 7).split(',', Qt::SkipEmptyParts);
    view.types = dom.mid(types + 7, png - types - 7).split(',', Qt::SkipEmptyParts);
    const int start = png + 27;
    int end = start;
    while (end < dom.size() && (dom[end].isLetterOrNumber() || dom[end] == '+' || dom[end] == '/' || dom[end] == '='))
        ++end;
    view.page = QImage::fromData(QByteArray::fromBase64(dom.mid(start, end - start).toLatin1()), "PNG");
    return view;
}

// Pixels within `area` whose colour is near `color`.
inline int countNear(const QImage& image, const QRect& area, const QColor& color, int tolerance = 60)
{
    int n = 0;
    // Clamping lets the area reach past the image; a null image gives 0.
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The tolerance bounds the sum over the three channels: against pure blue, (20, 20,
            // 235) is off by 60 and counts, while (21, 20, 235) does not.
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green())
                    + std::abs(c.blue() - color.blue())
                <= tolerance)
                ++n;
        }
    }
    return n;
}

} // namespace PdfTestFiles
