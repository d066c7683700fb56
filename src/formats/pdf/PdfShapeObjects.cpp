// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/pdf/PdfShapeObjects.h"

#include "formats/ShapeDrawing.h"
#include "formats/pdf/PdfAnnotationObjects.h"

namespace PdfFiles {

namespace {

std::string point(QPointF p)
{
    return number(p.x()) + " " + number(p.y());
}

// The shape's path in page space, stroked (and an arrow's head filled too).
std::string shapeContent(const PdfAnnotation& a, double width)
{
    const QPointF from = a.shapePoints.p1(), to = a.shapePoints.p2();
    std::string content = "q\n" + colorOperands(a.color) + " RG\n" + colorOperands(a.color) + " rg\n" + number(width)
        + " w\n1 J\n1 j\n";
    switch (a.shape) {
    case ShapeKind::line:
        content += point(from) + " m\n" + point(to) + " l\nS\n";
        break;
    case ShapeKind::arrow: {
        const ShapeDrawing::ArrowHead head = ShapeDrawing::arrowHead(from, to, width);
        content += point(from) + " m\n" + point(head.base) + " l\nS\n";
        content += point(head.tip) + " m\n" + point(head.left) + " l\n" + point(head.right) + " l\nh\nB\n";
        break;
    }
    case ShapeKind::rectangle: {
        const QRectF box = QRectF(from, to).normalized();
        content += point(box.topLeft()) + " " + number(box.width()) + " " + number(box.height()) + " re\nS\n";
        break;
    }
    case ShapeKind::ellipse: {
        const std::vector<QPointF> curves = ShapeDrawing::ellipseCurves(QRectF(from, to).normalized());
        content += point(curves[0]) + " m\n";
        for (size_t i = 1; i + 2 < curves.size(); i += 3)
            content += point(curves[i]) + " " + point(curves[i + 1]) + " " + point(curves[i + 2]) + " c\n";
        content += "h\nS\n";
        break;
    }
    }
    return content + "Q\n";
}

const char* subtypeOf(ShapeKind kind)
{
    switch (kind) {
    case ShapeKind::line:
    case ShapeKind::arrow:
        return "/Line";
    case ShapeKind::rectangle:
        return "/Square";
    case ShapeKind::ellipse:
        return "/Circle";
    }
    return "/Line";
}

} // namespace

QPDFObjectHandle shapeAnnotation(
    NewObjects& objects, QPDFObjectHandle page, const PdfAnnotation& a, const std::string& name)
{
    const double width = a.borderWidth.value_or(1.0);
    const QPointF from = a.shapePoints.p1(), to = a.shapePoints.p2();
    // The shape's painted area with a point to spare, as the canvas bounds it.
    const QRectF rect = ShapeDrawing::bounds(a.shape, from, to, width);
    auto annotation = annotationBase(page, subtypeOf(a.shape), rect, name);
    annotation.replaceKey("/C", colorObject(a.color));
    annotation.replaceKey("/BS", borderStyle(width));
    if (a.shape == ShapeKind::line || a.shape == ShapeKind::arrow) {
        annotation.replaceKey("/L",
            QPDFObjectHandle::newArray(
                std::vector<QPDFObjectHandle> { real(from.x()), real(from.y()), real(to.x()), real(to.y()) }));
        if (a.shape == ShapeKind::arrow) {
            annotation.replaceKey("/LE", QPDFObjectHandle::parse("[/None /ClosedArrow]"));
            annotation.replaceKey("/IC", colorObject(a.color));
        }
    } else {
        // The border lies within /Rect less /RD, as the box is drawn.
        const double inset = (rect.width() - QRectF(from, to).normalized().width() - width) / 2;
        annotation.replaceKey("/RD",
            QPDFObjectHandle::newArray(
                std::vector<QPDFObjectHandle> { real(inset), real(inset), real(inset), real(inset) }));
    }
    auto form = QPDFObjectHandle::newDictionary();
    form.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    form.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    form.replaceKey("/BBox",
        QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle> {
            real(rect.left()), real(rect.top()), real(rect.right()), real(rect.bottom()) }));
    form.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    annotation.replaceKey("/AP", appearanceDictionary(objects.stream(form, shapeContent(a, width))));
    return annotation;
}

} // namespace PdfFiles
