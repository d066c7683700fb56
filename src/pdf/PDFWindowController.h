// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A PDF file in a window of its own, written on with the pen, highlighter,
// text and eraser tools. The marks become Ink and FreeText annotations of the
// file when it is saved. One window per file; the class keeps the list.

#include "formats/PdfDocument.h"
#include "model/Tool.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class HeaderButton;
class PdfInkLayer;
class PdfView;
class QLabel;
class QMenu;
class QPrinter;
class QWidget;
class MemoController;
struct MemoStyle;

class PDFWindowController : public QObject {
public:
    // The dialogs a window asks through; tests replace them.
    struct Dialogs {
        // The alert (shell's showAlert) as a dialog of `window`, or above every window without
        // one: the index of the chosen button, -1 for none.
        std::function<int(const QString& title, const QString& message, const QStringList& buttons, QWidget* window)>
            alert;
        // The password for a file, or none when the user cancels.
        std::function<std::optional<QString>(const QString& fileName, bool retry)> password;
        std::function<QStringList()> openPaths;
        std::function<QString(const QString& suggested)> savePath; // empty when cancelled
        std::function<void(PDFWindowController&)> print;
        std::function<void(const QString&)> toast;
        std::function<void()> showImages;
    };
    static Dialogs dialogs;

    // How show() went, told before any alert: the window is shown, the user
    // cancelled the password, or the file cannot be opened (and why).
    enum class Opening { opened, cancelled, failed };
    using OpeningTold = std::function<void(Opening opening, const QString& problem)>;

    // Opens the file in a window, or brings its open window forward. Null when
    // it cannot be opened (the user was told) or the password was cancelled.
    static PDFWindowController* show(const QString& path, const OpeningTold& told = {});
    // Asks for PDF files and shows each.
    static void choose();
    // The PDF window that is the front-most ordinary window on screen.
    [[nodiscard]] static PDFWindowController* frontmost();
    [[nodiscard]] static const std::vector<PDFWindowController*>& openWindows();
    // Lets the memo controller hand its tool and style to the front PDF window.
    static void serve(MemoController& memo);

    PDFWindowController(std::unique_ptr<PdfDocument> document, const QString& path);
    ~PDFWindowController() override;

    [[nodiscard]] QWidget* window() const;
    [[nodiscard]] PdfView* pdfView() const { return m_view; }
    [[nodiscard]] PdfInkLayer* layerView() const { return m_layer; }
    [[nodiscard]] PdfDocument* document() const { return m_document.get(); }
    [[nodiscard]] QString url() const { return m_url; }
    [[nodiscard]] bool dirty() const { return m_dirty; }
    [[nodiscard]] int zoomPercent() const { return m_zoomPercent; }
    [[nodiscard]] QString statusText() const;
    // False for a file whose permissions forbid changing its annotations: the
    // ink tools stay off.
    [[nodiscard]] bool notesAllowed() const;
    [[nodiscard]] QString pageLabelText() const;
    [[nodiscard]] size_t undoCount() const { return m_undo.size(); }
    [[nodiscard]] size_t redoCount() const { return m_redo.size(); }
    // Annotations on the page as the eraser sees them: the file's, then the new.
    [[nodiscard]] std::vector<PdfAnnotation> annotations(int page) const;
    [[nodiscard]] const std::vector<HeaderButton*>& headerControls() const { return m_headerControls; }
    [[nodiscard]] HeaderButton* toolButton(Tool tool) const;
    // Opens the menu of the four shapes; selected while one is the tool.
    [[nodiscard]] HeaderButton* shapesButton() const { return m_shapesButton; }
    [[nodiscard]] HeaderButton* colorChip() const { return m_colorChip; }
    [[nodiscard]] HeaderButton* sizeChip() const { return m_sizeChip; }
    [[nodiscard]] HeaderButton* zoomChip() const { return m_zoomChip; }

    // Writable from outside (the memo controller hands its style over).
    std::optional<Tool> tool;
    QColor color; // the pen's and the text's
    QString colorName;
    QColor markerColor; // the highlighter's
    QString markerColorName;
    double width = 3;
    double textSize = 18;
    std::optional<QString> fontName;

    // Annotation operations; points are in `from`'s coordinates, and so are
    // the widths at each point of a pen stroke drawn with pressure.
    void addInk(
        const std::vector<QPointF>& points, QWidget* from, bool highlighter, const std::vector<double>& widths = {});
    // A shape dragged from `start` to `end` (points of `from`) on the page shown.
    void addShape(ShapeKind kind, QPointF start, QPointF end, QWidget* from);
    void addText(const QString& text, QPointF at, const QFont& font, QWidget* from);
    // A highlight over words of the current page: one box per line, display space.
    void addHighlight(const std::vector<QRectF>& lineBoxes);
    // Points of `widget` and the current page's display space, both ways.
    [[nodiscard]] QPointF toDisplay(QPointF at, const QWidget* from) const;
    [[nodiscard]] QPointF fromDisplay(QPointF display, const QWidget* to) const;
    void erase(QPointF at, QWidget* from);
    // Undo and redo step through adding and erasing, the file's own
    // annotations included, until the next save.
    void undo();
    void redo();

    // Saving never replaces what it should not: a file another program put at
    // the path is overwritten only when the user says so, a read-only file
    // never, and a file that forbids changing its annotations gets none.
    bool saveDocument();
    bool saveAs();
    void printDocument();
    // Prints every page with its notes onto the printer, each page turned to
    // the paper's orientation.
    bool print(QPrinter& printer);
    void translate();

    void chooseTool(Tool tool);
    // Shift+A: the shape last used, or the next shape while one is the tool.
    void chooseNextShape();
    // The highlighter's colour while it is the tool, else the pen's.
    void chooseColor(const QString& koreanName);
    // The size menu's choice: a text size when built for text, else a width.
    void chooseSize(double value, bool forText);
    void refreshTools();
    void colorMenu(HeaderButton* chip);
    void sizeMenu(HeaderButton* chip);
    void zoomMenu(HeaderButton* chip);
    // The menus the chips pop up, each item running its own choice.
    [[nodiscard]] std::unique_ptr<QMenu> makeColorMenu();
    [[nodiscard]] std::unique_ptr<QMenu> makeShapesMenu();
    [[nodiscard]] std::unique_ptr<QMenu> makeSizeMenu();
    [[nodiscard]] std::unique_ptr<QMenu> makeZoomMenu();
    void setZoom(int percent);
    // The memo controller's style and tool, taken over with the window brought forward.
    void takeStyle(const MemoStyle& style);

    void updateTitle();
    void updatePageLabel();

    // Whether the window may close now (asks about unsaved notes).
    bool windowShouldClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Window;
    void build();
    void setDirty(bool dirty);
    [[nodiscard]] PdfEdits edits() const;
    // Alerts of a save that must not go where it was meant to: those offering
    // Save As answer whether the notes were saved as a copy.
    bool offerSaveAs(const QString& title, const QString& message);
    bool offerSaveAsForReadOnly(const QString& path);
    void sayRewritten();
    // Asks through the alert as this window's dialog: the chosen button's index, -1 for none.
    int ask(const QString& title, const QString& message, const QStringList& buttons) const;
    void showPending();
    void documentReloaded();
    static void popUp(HeaderButton* chip, std::unique_ptr<QMenu> menu);

    struct Note {
        quint64 serial = 0;
        PdfAnnotation annotation;
    };
    // One undoable step. A note off the window (an undone addition, an
    // erased note) is held here with its place in m_added; a file's
    // annotation erased is the last of m_removed while the step is done.
    struct Step {
        enum class Kind { added, erasedNote, erasedFromFile } kind;
        Note note;
        size_t place = 0;
    };
    void record(Step step);
    // Takes the note back off m_added into `step`, or puts it back in.
    void takeNote(Step& step);
    void putNote(Step& step);
    // Shows the file without m_removed; false (and m_removed as it was) if it cannot.
    bool showRemoved();

    std::unique_ptr<PdfDocument> m_document;
    std::unique_ptr<Window> m_window;
    PdfView* m_view = nullptr;
    PdfInkLayer* m_layer = nullptr;
    QString m_url;
    std::vector<Note> m_added;
    std::vector<PdfAnnotation> m_removed; // the file's annotations erased since the last save
    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
    quint64 m_nextSerial = 1;
    bool m_dirty = false;
    std::vector<std::pair<Tool, HeaderButton*>> m_toolButtons;
    std::vector<HeaderButton*> m_headerControls;
    QLabel* m_pageLabel = nullptr;
    HeaderButton* m_colorChip = nullptr;
    HeaderButton* m_shapesButton = nullptr;
    Tool m_lastShape = Tool::arrow;
    HeaderButton* m_sizeChip = nullptr;
    HeaderButton* m_zoomChip = nullptr;
    QLabel* m_status = nullptr;
    int m_zoomPercent = 100;
};
