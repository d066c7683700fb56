// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A PDF file opened for viewing and annotating. Pages are rendered and their
// text read through Poppler; the page boxes and the annotations the file holds
// are read, and new ones written, through qpdf (PdfWriter.cpp). Nothing of
// either library shows outside platform/.
//
// Coordinates: "page space" is the page's own PDF user space (points, y up,
// origin wherever the boxes put it). "Display space" is the page as a viewer
// shows it: the crop box turned by the page's /Rotate, in points, origin at
// its top-left corner, y down.

#include "formats/ShapeDrawing.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLineF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

struct PdfObjectId {
    int number = 0;
    int generation = 0;
    bool operator==(const PdfObjectId&) const = default;
};

struct PdfPageGeometry {
    QRectF mediaBox; // page space
    QRectF cropBox; // page space, inside the media box
    int rotation = 0; // 0, 90, 180 or 270, clockwise

    [[nodiscard]] QSizeF displaySize() const;
    [[nodiscard]] QPointF toDisplay(QPointF pagePoint) const;
    [[nodiscard]] QPointF toPage(QPointF displayPoint) const;
    // A page-space rectangle as shown, and back (both exact: turns are by 90°).
    [[nodiscard]] QRectF toDisplay(const QRectF& pageRect) const;
    [[nodiscard]] QRectF toPage(const QRectF& displayRect) const;
    // Where a box shown upright at `displayRect` lies in page space: from the
    // box's own y-down points (origin at its top-left) to page space. Free
    // texts are drawn through it, so they read upright on turned pages.
    [[nodiscard]] QTransform uprightBox(const QRectF& displayRect) const;
};

enum class PdfAnnotationKind { ink, freeText, highlight, shape, other };

// One annotation of a page. Those read from the file carry their object id;
// new ones have none until they are saved.
struct PdfAnnotation {
    PdfAnnotationKind kind = PdfAnnotationKind::other;
    QString subtype; // the file's /Subtype: "Ink", "FreeText", "Link", ...
    std::optional<PdfObjectId> id;
    int page = 0;
    QRectF rect; // page space
    std::vector<QPolygonF> paths; // ink strokes, page space
    // An ink of one stroke drawn with pressure: its width at each point, in
    // page units (see PressureStroke); empty when `borderWidth` is the width.
    std::vector<double> widths;
    // A highlight's quadrilaterals, page space, each as /QuadPoints lists it:
    // upper-left, upper-right, lower-left, lower-right as the text reads.
    std::vector<QPolygonF> quads;
    std::optional<double> borderWidth; // absent when the file gives no border
    QColor color = Qt::black; // stroke or text colour, opaque
    double opacity = 1.0;
    QString text; // free text
    QFont font; // free text; its point size is in page units
    // A shape (a Line, Square or Circle annotation): its kind and its two
    // points in page space, as ShapeDrawing takes them.
    ShapeKind shape = ShapeKind::line;
    QLineF shapePoints;
};

// A link area of a page, in display space.
struct PdfLink {
    QRectF area;
    int targetPage = -1; // a page of this document, or -1
    QUrl url; // an address to open, when not a page
};

// A word of the page's text layer, in display space.
struct PdfWord {
    QRectF box;
    QString text;
    bool spaceAfter = false;
};

// What a save changes: annotations to add (without ids) and ones of the file
// to remove.
struct PdfEdits {
    std::vector<PdfAnnotation> added;
    std::vector<PdfAnnotation> removed;
    [[nodiscard]] bool empty() const { return added.empty() && removed.empty(); }
};

class PdfDocument {
public:
    enum class OpenStatus { opened, needsPassword, wrongPassword, notPdf, missing };
    struct Opened {
        OpenStatus status = OpenStatus::notPdf;
        std::unique_ptr<PdfDocument> document;
    };
    // How the last successful save reached the file.
    enum class SaveMode { incremental, rewrite };
    // How the file at path() stands against the one that was opened.
    enum class DiskState {
        asOpened,
        missing, // nothing is at the path: a save creates the file again
        replaced, // another file is at the path; the opened bytes are still held
        rewritten, // the opened file itself was written to: its bytes are no longer those opened
    };

    [[nodiscard]] static Opened open(const QString& path, const QString& password = {});
    ~PdfDocument();

    [[nodiscard]] QString path() const;
    [[nodiscard]] bool encrypted() const;
    // False when the file's permissions forbid changing its annotations (an
    // encrypted file opened without its owner password may say so).
    [[nodiscard]] bool notesAllowed() const;
    [[nodiscard]] DiskState diskState() const;
    // Whether the file at `path` may be replaced: not when it is marked
    // read-only or this user may not write it. A missing file may be made.
    [[nodiscard]] static bool mayReplace(const QString& path);
    [[nodiscard]] int pageCount() const;
    [[nodiscard]] PdfPageGeometry geometry(int page) const;
    // The page at `scale` device pixels per point, turned as the page asks.
    [[nodiscard]] QImage render(int page, double scale) const;
    [[nodiscard]] QString text(int page) const;
    [[nodiscard]] std::vector<PdfWord> words(int page) const;
    [[nodiscard]] std::vector<PdfLink> links(int page) const;
    // The page's annotations in the file's order, less those hidden by
    // `showWithout`.
    [[nodiscard]] std::vector<PdfAnnotation> annotations(int page) const;

    // Shows the pages as if these annotations of the file were gone (the
    // file itself is not touched). False when that view cannot be made.
    bool showWithout(const std::vector<PdfAnnotation>& removed);

    // Writes the file with the edits to `target` (which may be this file):
    // an incremental update after the original bytes where the file allows,
    // else a full rewrite that keeps its encryption and repairs its damage;
    // always through a temporary file in the target's folder that is checked
    // and then renamed into place. On success the document shows the saved
    // file; on failure nothing changed and false is answered. Refused when
    // the opened bytes were rewritten, when the target may not be replaced,
    // and for edits the file's permissions forbid.
    [[nodiscard]] bool save(const PdfEdits& edits, const QString& target);
    [[nodiscard]] SaveMode lastSaveMode() const;

    struct State;

private:
    explicit PdfDocument(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};
