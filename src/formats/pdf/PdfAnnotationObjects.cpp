// SPDX-License-Identifier: GPL-3.0-or-later
// The Ink and FreeText annotation objects a save adds, with their appearance streams.

#include "formats/pdf/PdfAnnotationObjects.h"

#include "formats/PdfAppearance.h"
#include "formats/PressureStroke.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QBuffer>
#include <QDateTime>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QUuid>

#include <cmath>
#include <cstdio>

namespace PdfFiles {
namespace {

QPDFObjectHandle rectangleObject(const QRectF& r)
{
    return QPDFObjectHandle::newArray(
        std::vector<QPDFObjectHandle> { real(r.left()), real(r.top()), real(r.right()), real(r.bottom()) });
}

std::string pdfDate()
{
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc() / 60;
    return QStringLiteral("D:%1%2%3'%4'")
        .arg(now.toString("yyyyMMddHHmmss"))
        .arg(offset < 0 ? '-' : '+')
        .arg(std::abs(offset) / 60, 2, 10, QChar('0'))
        .arg(std::abs(offset) % 60, 2, 10, QChar('0'))
        .toStdString();
}

// The size a free text's box shows with on its page.
QSizeF shownSize(const PdfAnnotation& a, const PdfPageGeometry& geometry)
{
    return geometry.toDisplay(a.rect).size();
}

bool pressureInk(const PdfAnnotation& a)
{
    return a.paths.size() == 1 && PressureStroke::fits(a.widths, size_t(a.paths.front().size()));
}

// Each segment stroked on its own at its width (see PressureStroke), in
// runs of segments of one width; the caps are the state's round ones.
std::string pressureStrokes(const QPolygonF& path, const std::vector<double>& widths)
{
    std::string content;
    const auto point = [](QPointF p) { return number(p.x()) + " " + number(p.y()); };
    if (path.size() == 1) {
        return number(PressureStroke::segmentWidth(widths, 0)) + " w\n" + point(path.first()) + " m\n"
            + point(path.first() + QPointF(0.1, 0)) + " l\nS\n";
    }
    std::string shownWidth;
    for (qsizetype i = 1; i < path.size(); ++i) {
        const std::string w = number(PressureStroke::segmentWidth(widths, size_t(i)));
        if (w != shownWidth) {
            if (!shownWidth.empty())
                content += "S\n";
            content += w + " w\n" + point(path[i - 1]) + " m\n";
            shownWidth = w;
        }
        content += point(path[i]) + " l\n";
    }
    return content + "S\n";
}

// Every path at the state's width.
std::string uniformStrokes(const std::vector<QPolygonF>& paths)
{
    std::string content;
    for (const QPolygonF& path : paths) {
        if (path.isEmpty())
            continue;
        content += number(path.first().x()) + " " + number(path.first().y()) + " m\n";
        if (path.size() == 1)
            content += number(path.first().x() + 0.1) + " " + number(path.first().y()) + " l\n";
        for (qsizetype i = 1; i < path.size(); ++i)
            content += number(path[i].x()) + " " + number(path[i].y()) + " l\n";
    }
    return content + "S\n";
}

} // namespace

std::string number(double value)
{
    if (!std::isfinite(value))
        value = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

QPDFObjectHandle real(double value)
{
    return QPDFObjectHandle::newReal(number(value));
}

QPDFObjectHandle colorObject(const QColor& color)
{
    const QColor c = color.toRgb();
    return QPDFObjectHandle::newArray(
        std::vector<QPDFObjectHandle> { real(c.redF()), real(c.greenF()), real(c.blueF()) });
}

std::string colorOperands(const QColor& color)
{
    const QColor c = color.toRgb();
    return number(c.redF()) + " " + number(c.greenF()) + " " + number(c.blueF());
}

QRectF inkRect(const PdfAnnotation& a)
{
    QRectF bounds;
    for (const QPolygonF& path : a.paths)
        bounds = bounds.isNull() ? path.boundingRect() : bounds.united(path.boundingRect());
    double widest = a.borderWidth.value_or(1.0);
    for (const double w : a.widths)
        widest = std::max(widest, w);
    const double reach = widest / 2 + 1;
    return bounds.adjusted(-reach, -reach, reach + 0.1, reach);
}

QPDFObjectHandle inkAppearance(NewObjects& objects, const PdfAnnotation& a, const QRectF& rect)
{
    std::string content = "q\n";
    if (a.opacity < 1.0)
        content += "/GS0 gs\n";
    content += colorOperands(a.color) + " RG\n" + number(a.borderWidth.value_or(1.0)) + " w\n1 J\n1 j\n";
    content += pressureInk(a) ? pressureStrokes(a.paths.front(), a.widths) : uniformStrokes(a.paths);
    content += "Q\n";
    auto dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", rectangleObject(rect));
    auto resources = QPDFObjectHandle::newDictionary();
    if (a.opacity < 1.0) {
        auto state = QPDFObjectHandle::newDictionary();
        state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
        state.replaceKey("/CA", real(a.opacity));
        state.replaceKey("/ca", real(a.opacity));
        auto states = QPDFObjectHandle::newDictionary();
        states.replaceKey("/GS0", state);
        resources.replaceKey("/ExtGState", states);
    }
    dict.replaceKey("/Resources", resources);
    return objects.stream(dict, content);
}

std::unique_ptr<QPDF> textForms(
    const std::vector<const PdfAnnotation*>& texts, const std::vector<PdfPageGeometry>& geometry, QByteArray& bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setCreator("Quillmere");
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        for (size_t i = 0; i < texts.size(); ++i) {
            const QSizeF size = shownSize(*texts[i], geometry[i]);
            writer.setPageSize(QPageSize(size, QPageSize::Point, {}, QPageSize::ExactMatch));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            if (i == 0) {
                if (!painter.begin(&writer))
                    return nullptr;
            } else if (!writer.newPage()) {
                return nullptr;
            }
            PdfAppearance::paintText(
                painter, QRectF(QPointF(0, 0), size), texts[i]->text, texts[i]->font, texts[i]->color);
        }
        painter.end();
    }
    auto forms = std::make_unique<QPDF>();
    forms->setSuppressWarnings(true);
    forms->processMemoryFile("notes", bytes.constData(), size_t(bytes.size()));
    if (forms->getAllPages().size() != texts.size())
        return nullptr;
    return forms;
}

QPDFObjectHandle textAppearance(
    NewObjects& objects, QPDF& forms, int index, const PdfAnnotation& a, const PdfPageGeometry& geometry)
{
    auto page = forms.getAllPages()[size_t(index)];
    Pl_Buffer content("content");
    QPDFPageObjectHelper(page).pipeContents(&content);
    std::unique_ptr<Buffer> data(content.getBuffer());
    auto dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    // The form is drawn y up in its box; the box's own y-down frame is then
    // turned onto the page so that the text reads upright as the page is shown.
    const QRectF shown = geometry.toDisplay(a.rect);
    const QTransform toPage = QTransform(1, 0, 0, -1, 0, shown.height()) * geometry.uprightBox(shown);
    dict.replaceKey("/BBox", rectangleObject(QRectF(QPointF(0, 0), shown.size())));
    if (!toPage.isIdentity())
        dict.replaceKey("/Matrix",
            QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle> { real(toPage.m11()), real(toPage.m12()),
                real(toPage.m21()), real(toPage.m22()), real(toPage.dx()), real(toPage.dy()) }));
    auto resources = page.getKey("/Resources");
    if (!resources.isIndirect())
        resources = forms.makeIndirectObject(resources);
    dict.replaceKey("/Resources", objects.copyForeign(resources));
    return objects.stream(dict, std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
}

QPDFObjectHandle annotationBase(QPDFObjectHandle page, const char* subtype, const QRectF& rect, const std::string& name)
{
    auto a = QPDFObjectHandle::newDictionary();
    a.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    a.replaceKey("/Subtype", QPDFObjectHandle::newName(subtype));
    a.replaceKey("/Rect", rectangleObject(rect));
    a.replaceKey("/P", page);
    a.replaceKey("/F", QPDFObjectHandle::newInteger(4)); // printed
    a.replaceKey("/T", QPDFObjectHandle::newUnicodeString("Quillmere"));
    a.replaceKey("/NM", QPDFObjectHandle::newString(name));
    a.replaceKey("/M", QPDFObjectHandle::newString(pdfDate()));
    return a;
}

QPDFObjectHandle appearanceDictionary(QPDFObjectHandle normal)
{
    auto ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", normal);
    return ap;
}

QPDFObjectHandle borderStyle(double width)
{
    auto bs = QPDFObjectHandle::newDictionary();
    bs.replaceKey("/Type", QPDFObjectHandle::newName("/Border"));
    bs.replaceKey("/W", real(width));
    bs.replaceKey("/S", QPDFObjectHandle::newName("/S"));
    return bs;
}

std::string uniqueName()
{
    return "quillmere-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

} // namespace PdfFiles
