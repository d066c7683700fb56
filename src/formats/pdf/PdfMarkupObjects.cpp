// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/pdf/PdfMarkupObjects.h"

#include "formats/PdfAppearance.h"
#include "formats/pdf/PdfAnnotationObjects.h"

namespace PdfFiles {

namespace {

QPDFObjectHandle realArray(std::initializer_list<double> values)
{
    std::vector<QPDFObjectHandle> items;
    for (const double v : values)
        items.push_back(real(v));
    return QPDFObjectHandle::newArray(items);
}

// The filled quadrilaterals in the highlight's colour, multiplied onto the page.
QPDFObjectHandle highlightAppearance(NewObjects& objects, const PdfAnnotation& a, const QRectF& rect)
{
    std::string content = "q\n/GS0 gs\n" + colorOperands(a.color) + " rg\n";
    for (const QPolygonF& quad : a.quads) {
        const QPolygonF outline = PdfAppearance::quadOutline(quad);
        for (qsizetype i = 0; i < outline.size(); ++i)
            content += number(outline[i].x()) + " " + number(outline[i].y()) + (i == 0 ? " m\n" : " l\n");
        content += "h\n";
    }
    content += "f\nQ\n";
    auto state = QPDFObjectHandle::newDictionary();
    state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
    state.replaceKey("/BM", QPDFObjectHandle::newName("/Multiply"));
    state.replaceKey("/CA", real(a.opacity));
    state.replaceKey("/ca", real(a.opacity));
    auto states = QPDFObjectHandle::newDictionary();
    states.replaceKey("/GS0", state);
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/ExtGState", states);
    auto dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", realArray({ rect.left(), rect.top(), rect.right(), rect.bottom() }));
    dict.replaceKey("/Resources", resources);
    return objects.stream(dict, content);
}

} // namespace

QRectF highlightRect(const PdfAnnotation& a)
{
    QRectF bounds;
    for (const QPolygonF& quad : a.quads)
        bounds = bounds.isNull() ? quad.boundingRect() : bounds.united(quad.boundingRect());
    return bounds;
}

QPDFObjectHandle highlightAnnotation(
    NewObjects& objects, QPDFObjectHandle page, const PdfAnnotation& a, const std::string& name)
{
    const QRectF rect = highlightRect(a);
    auto annotation = annotationBase(page, "/Highlight", rect, name);
    auto points = QPDFObjectHandle::newArray();
    for (const QPolygonF& quad : a.quads) {
        for (const QPointF& p : quad) {
            points.appendItem(real(p.x()));
            points.appendItem(real(p.y()));
        }
    }
    annotation.replaceKey("/QuadPoints", points);
    annotation.replaceKey("/C", colorObject(a.color));
    annotation.replaceKey("/CA", real(a.opacity));
    annotation.replaceKey("/AP", appearanceDictionary(highlightAppearance(objects, a, rect)));
    return annotation;
}

} // namespace PdfFiles
