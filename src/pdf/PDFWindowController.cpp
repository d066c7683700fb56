#include "pdf/PDFWindowController.h"

#include "formats/PdfAppearance.h"
#include "library/HeaderButton.h"
#include "library/HeaderDesign.h"
#include "library/ImagesWindowController.h"
#include "memo/MemoController.h"
#include "model/MemoStyles.h"
#include "pages/PageRecord.h"
#include "pdf/PageTranslation.h"
#include "pdf/PdfEditRules.h"
#include "pdf/PdfInkLayer.h"
#include "pdf/PdfView.h"
#include "platform/Defaults.h"
#include "platform/WindowStacking.h"
#include "shell/Alert.h"
#include "shell/Language.h"
#include "shell/OpenURL.h"
#include "shell/Toast.h"
#include "toolbar/ClosureItem.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

std::vector<PDFWindowController*> g_openWindows;

constexpr std::array<double, 9> kTextSizes = { 6, 8, 10, 12, 16, 20, 24, 32, 48 };
constexpr std::array<double, 8> kWidths = { 1, 2, 4, 8, 12, 16, 24, 32 };
constexpr std::array<int, 6> kZoomSteps = { 50, 75, 100, 125, 150, 200 };

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

QColor defaultColor()
{
    const PaletteColor* red = MemoStyles::paletteColor("빨강");
    return red ? red->color : QColor(Qt::red);
}

QString notesLockedText()
{
    return localized(
        "이 PDF는 주석을 바꾸지 못하게 되어 있어서 필기 도구를 쓸 수 없어요. 사본은 다른 이름으로 저장할 수 "
        "있어요.",
        "This PDF does not allow changes to its annotations, so the ink tools are off. Save As still saves a copy.");
}

QString changedOnDiskTitle()
{
    return localized("PDF가 바뀌었어요", "The PDF changed on disk");
}

std::optional<QString> askPassword(const QString& name, bool retry)
{
    bool ok = false;
    const QString prompt = retry ? localized("암호가 맞지 않아요. “%1”의 암호를 다시 입력하세요.",
                               "The password is not correct. Enter the password of “%1” again.")
                                 : localized("“%1”은(는) 암호로 보호되어 있어요. 암호를 입력하세요.",
                                     "“%1” is protected by a password. Enter the password.");
    const QString text = QInputDialog::getText(nullptr, localized("암호가 걸린 PDF", "Password-protected PDF"),
        prompt.arg(name), QLineEdit::Password, {}, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

void printWithDialog(PDFWindowController& controller)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(fileName(controller.url()));
    QPrintDialog dialog(&printer, controller.window());
    dialog.setWindowTitle(localized("인쇄", "Print"));
    if (dialog.exec() == QDialog::Accepted)
        controller.print(printer);
}

} // namespace

// The window: closing asks its controller first, and a closed window drops
// its controller.
class PDFWindowController::Window : public QWidget {
public:
    explicit Window(PDFWindowController& owner)
        : m_owner(owner)
    {
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (!m_owner.windowShouldClose()) {
            event->ignore();
            return;
        }
        event->accept();
        auto& list = g_openWindows;
        list.erase(std::remove(list.begin(), list.end(), &m_owner), list.end());
        m_owner.deleteLater();
    }

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            m_owner.updatePageLabel();
        return QWidget::event(event);
    }

private:
    PDFWindowController& m_owner;
};

PDFWindowController::Dialogs PDFWindowController::dialogs = {
    [](const QString& title, const QString& message, const QStringList& buttons) {
        return showAlert(title, message, buttons);
    },
    askPassword,
    [] {
        return QFileDialog::getOpenFileNames(
            nullptr, localized("PDF 열기", "Open PDF"), {}, localized("PDF 문서 (*.pdf)", "PDF documents (*.pdf)"));
    },
    [](const QString& suggested) {
        return QFileDialog::getSaveFileName(nullptr, localized("다른 이름으로 저장", "Save As"), suggested,
            localized("PDF 문서 (*.pdf)", "PDF documents (*.pdf)"));
    },
    printWithDialog,
    [](const QString& text) { Toast::show(text); },
    [] { ImagesWindowController::show(); },
};

const std::vector<PDFWindowController*>& PDFWindowController::openWindows()
{
    return g_openWindows;
}

PDFWindowController* PDFWindowController::show(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (PDFWindowController* open : g_openWindows) {
        if (open->m_url == absolute) {
            open->window()->show();
            open->window()->raise();
            open->window()->activateWindow();
            return open;
        }
    }
    auto opened = PdfDocument::open(absolute);
    bool retry = false;
    while (opened.status == PdfDocument::OpenStatus::needsPassword
        || opened.status == PdfDocument::OpenStatus::wrongPassword) {
        const auto password = dialogs.password ? dialogs.password(fileName(absolute), retry) : std::nullopt;
        if (!password)
            return nullptr;
        opened = PdfDocument::open(absolute, *password);
        retry = true;
    }
    if (!opened.document) {
        if (dialogs.alert)
            dialogs.alert(localized("PDF를 열 수 없어요", "Cannot open the PDF"), fileName(absolute),
                { localized("확인", "OK") });
        return nullptr;
    }
    auto* controller = new PDFWindowController(std::move(opened.document), absolute);
    g_openWindows.push_back(controller);
    controller->window()->show();
    controller->window()->raise();
    controller->window()->activateWindow();
    return controller;
}

void PDFWindowController::serve(MemoController& memo)
{
    memo.pdfWindowInFront = [] { return frontmost() != nullptr; };
    memo.handStyleToPdf = [](const MemoStyle& style) {
        if (PDFWindowController* front = frontmost())
            front->takeStyle(style);
    };
}

void PDFWindowController::choose()
{
    const QStringList paths = dialogs.openPaths ? dialogs.openPaths() : QStringList();
    for (const QString& path : paths)
        show(path);
}

PDFWindowController* PDFWindowController::frontmost()
{
    if (g_openWindows.empty())
        return nullptr;
    const auto windows = WindowStacking::ordinaryWindowsFrontToBack();
    if (windows.empty())
        return nullptr;
    const StackedWindow& front = windows.front();
    for (PDFWindowController* controller : g_openWindows) {
        QWidget* w = controller->window();
        if (w->isVisible() && !w->isMinimized() && !front.minimized && quint32(w->winId()) == front.id)
            return controller;
    }
    return nullptr;
}

PDFWindowController::PDFWindowController(std::unique_ptr<PdfDocument> document, const QString& path)
    : m_document(std::move(document))
    , m_window(std::make_unique<Window>(*this))
    , m_url(QFileInfo(path).absoluteFilePath())
{
    colorName = "빨강";
    color = defaultColor();
    fontName = Defaults::string("tool.font");

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect frame = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 860);
    m_window->setMinimumSize(760, 500);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);

    if (const auto stored = Defaults::string("pdf.color")) {
        if (const PaletteColor* entry = MemoStyles::paletteColor(*stored)) {
            color = entry->color;
            colorName = entry->korean;
        }
    }
    if (const auto stored = Defaults::number("pdf.width"); stored && *stored > 0)
        width = *stored;
    if (const auto stored = Defaults::number("pdf.textSize"); stored && *stored > 0)
        textSize = *stored;

    build();
    updateTitle();
    m_window->setGeometry(frame);
    m_view->setDocument(m_document.get());
    m_view->onPageChanged = [this] { updatePageLabel(); };
    m_view->onOpenUrl = [](const QUrl& url) { openURL(QString::fromLatin1(url.toEncoded())); };
    updatePageLabel();
}

PDFWindowController::~PDFWindowController()
{
    g_openWindows.erase(std::remove(g_openWindows.begin(), g_openWindows.end(), this), g_openWindows.end());
}

QWidget* PDFWindowController::window() const
{
    return m_window.get();
}

void PDFWindowController::build()
{
    QWidget* root = m_window.get();
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, HeaderDesign::page);
    root->setPalette(palette);
    root->setAutoFillBackground(true);

    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(root);
    header->setFixedHeight(52);
    header->setAutoFillBackground(true);
    QPalette white = header->palette();
    white.setColor(QPalette::Window, Qt::white);
    header->setPalette(white);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);

    QPointer<PDFWindowController> self(this);
    const auto button
        = [&](const QString& title, const QString& symbol, std::function<void()> action, const QString& tip = {}) {
              auto* b = new HeaderButton(title, symbol);
              if (!tip.isEmpty())
                  b->setToolTip(tip);
              b->onClick = [self, action](HeaderButton*) {
                  if (self)
                      action();
              };
              m_headerControls.push_back(b);
              return b;
          };

    HeaderButton* save = button(localized("저장", "Save"), "square.and.arrow.down", [this] { (void)saveDocument(); });
    save->setPrimary(true);
    row->addWidget(save);
    row->addWidget(
        button(localized("다른 이름으로 저장", "Save As"), "square.and.arrow.down.on.square", [this] { saveAs(); }));
    row->addWidget(button(
        {}, "printer", [this] { printDocument(); }, localized("인쇄", "Print")));

    HeaderButton* previous = button(
        {}, "chevron.left", [this] { m_view->goToPreviousPage(); }, localized("이전 페이지", "Previous page"));
    HeaderButton* next = button(
        {}, "chevron.right", [this] { m_view->goToNextPage(); }, localized("다음 페이지", "Next page"));
    previous->setPlain(true);
    next->setPlain(true);
    m_pageLabel = new QLabel;
    QFont labelFont = m_pageLabel->font();
    labelFont.setBold(true);
    labelFont.setPixelSize(13);
    m_pageLabel->setFont(labelFont);
    QPalette ink = m_pageLabel->palette();
    ink.setColor(QPalette::WindowText, HeaderDesign::ink);
    m_pageLabel->setPalette(ink);
    m_pageLabel->setAlignment(Qt::AlignCenter);
    m_pageLabel->setFixedWidth(64);
    row->addWidget(headerGroup({ previous, m_pageLabel, next }));

    row->addWidget(button(localized("이미지", "Images"), "book", [] {
        if (dialogs.showImages)
            dialogs.showImages();
    }));
    row->addWidget(button(
        localized("번역", "Translate"), "character.bubble", [this] { translate(); },
        localized("이 페이지를 구글 번역으로 번역", "Translate this page with Google Translate")));

    const std::array<std::tuple<Tool, QString, QString>, 4> tools = { {
        { Tool::text, localized("글쓰기", "Text"), "textformat" },
        { Tool::pen, localized("펜슬", "Pencil"), "pencil" },
        { Tool::highlighter, localized("형광펜", "Highlighter"), "highlighter" },
        { Tool::eraser, localized("지우개", "Eraser"), "eraser" },
    } };
    for (const auto& [t, title, symbol] : tools) {
        const Tool chosen = t;
        HeaderButton* b = button(title, symbol, [this, chosen] { chooseTool(chosen); });
        m_toolButtons.emplace_back(t, b);
        row->addWidget(b);
    }
    m_colorChip = button(
        localized("색상", "Color"), {}, [this] { colorMenu(m_colorChip); }, localized("필기 색상", "Ink color"));
    row->addWidget(m_colorChip);
    m_sizeChip = button(
        "3", {}, [this] { sizeMenu(m_sizeChip); }, localized("굵기 · 글자 크기", "Width · text size"));
    row->addWidget(m_sizeChip);
    row->addStretch(1);
    row->addSpacing(4);
    m_zoomChip = button(
        "100%", "magnifyingglass", [this] { zoomMenu(m_zoomChip); }, localized("확대/축소", "Zoom"));
    row->addWidget(m_zoomChip);
    column->addWidget(header);

    auto* separator = new QFrame(root);
    separator->setFixedHeight(1);
    separator->setAutoFillBackground(true);
    QPalette line = separator->palette();
    line.setColor(QPalette::Window, HeaderDesign::border);
    separator->setPalette(line);
    column->addWidget(separator);

    m_view = new PdfView(root);
    column->addWidget(m_view, 1);
    m_layer = new PdfInkLayer(m_view);
    m_layer->owner = this;
    m_layer->setGeometry(m_view->rect());
    m_view->installEventFilter(this);

    m_status
        = new QLabel(notesAllowed() ? localized("문서 위에서 휠로 페이지 이동 · 저장을 누르면 메모 PDF를 저장합니다.",
                         "Scroll over the document to turn pages. Save updates the annotated PDF.")
                                    : notesLockedText(),
            root);
    QFont statusFont = m_status->font();
    statusFont.setPixelSize(12);
    m_status->setFont(statusFont);
    QPalette muted = m_status->palette();
    muted.setColor(QPalette::WindowText, HeaderDesign::muted);
    m_status->setPalette(muted);
    m_status->setContentsMargins(12, 4, 12, 6);
    column->addWidget(m_status);

    refreshTools();
}

bool PDFWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::Resize)
        m_layer->setGeometry(m_view->rect());
    return QObject::eventFilter(watched, event);
}

QString PDFWindowController::statusText() const
{
    return m_status->text();
}

QString PDFWindowController::pageLabelText() const
{
    return m_pageLabel->text();
}

HeaderButton* PDFWindowController::toolButton(Tool t) const
{
    for (const auto& [tool, button] : m_toolButtons) {
        if (tool == t)
            return button;
    }
    return nullptr;
}

void PDFWindowController::refreshTools()
{
    // Every way of choosing a tool ends here, so this is where a file that
    // forbids notes keeps them off.
    if (tool && !notesAllowed()) {
        tool.reset();
        if (dialogs.toast)
            dialogs.toast(notesLockedText());
    }
    for (const auto& [t, button] : m_toolButtons) {
        button->setSelected(tool == t);
        button->setEnabled(notesAllowed());
    }
    m_colorChip->set(localized("색상", "Color"), {}, swatch(color, 16, 16));
    const int n = PdfEditRules::shownSize(tool, width, textSize);
    m_sizeChip->set(QString::number(n), {}, swatch(HeaderDesign::ink, PdfEditRules::dotDiameter(n, 16), 16));
    if (m_layer)
        m_layer->followTool();
}

void PDFWindowController::chooseTool(Tool chosen)
{
    m_layer->commitText();
    tool = tool == chosen ? std::nullopt : std::optional<Tool>(chosen);
    refreshTools();
    if (tool)
        m_layer->setFocus(Qt::OtherFocusReason);
}

void PDFWindowController::chooseColor(const QString& koreanName)
{
    const PaletteColor* entry = MemoStyles::paletteColor(koreanName);
    if (!entry)
        return;
    color = entry->color;
    colorName = entry->korean;
    Defaults::set("pdf.color", entry->korean);
    if (!tool || tool == Tool::eraser) {
        m_layer->commitText();
        tool = Tool::pen;
        refreshTools();
        m_layer->setFocus(Qt::OtherFocusReason);
    } else {
        refreshTools();
    }
}

void PDFWindowController::chooseSize(double value, bool forText)
{
    if (forText) {
        textSize = value;
        Defaults::set("pdf.textSize", value);
    } else {
        width = value;
        Defaults::set("pdf.width", value);
    }
    refreshTools();
}

void PDFWindowController::popUp(HeaderButton* chip, std::unique_ptr<QMenu> menu)
{
    if (!chip)
        return;
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(chip->mapToGlobal(QPoint(0, chip->height() + 4)));
}

std::unique_ptr<QMenu> PDFWindowController::makeColorMenu()
{
    auto menu = std::make_unique<QMenu>();
    QFont font = menu->font();
    font.setPixelSize(12);
    menu->setFont(font);
    QPointer<PDFWindowController> self(this);
    for (const PaletteColor& entry : MemoStyles::palette) {
        const QString name = entry.korean;
        menu->addAction(new ClosureItem(
            entry.label(), swatch(entry.color, 14, 16), entry.korean == colorName,
            [self, name] {
                if (self)
                    self->chooseColor(name);
            },
            menu.get()));
    }
    return menu;
}

std::unique_ptr<QMenu> PDFWindowController::makeSizeMenu()
{
    auto menu = std::make_unique<QMenu>();
    QFont font = menu->font();
    font.setPixelSize(12);
    menu->setFont(font);
    const bool forText = tool == Tool::text;
    QAction* title = menu->addAction(forText ? localized("글자 크기", "Text size") : localized("굵기", "Width"));
    title->setEnabled(false);
    const int current = PdfEditRules::shownSize(tool, width, textSize);
    QPointer<PDFWindowController> self(this);
    const auto add = [&](double value) {
        menu->addAction(new ClosureItem(
            QString::number(value), swatch(HeaderDesign::ink, PdfEditRules::dotDiameter(value, 22), 24),
            int(value) == current,
            [self, value, forText] {
                if (self)
                    self->chooseSize(value, forText);
            },
            menu.get()));
    };
    if (forText)
        std::for_each(kTextSizes.begin(), kTextSizes.end(), add);
    else
        std::for_each(kWidths.begin(), kWidths.end(), add);
    return menu;
}

std::unique_ptr<QMenu> PDFWindowController::makeZoomMenu()
{
    auto menu = std::make_unique<QMenu>();
    QFont font = menu->font();
    font.setPixelSize(12);
    menu->setFont(font);
    QPointer<PDFWindowController> self(this);
    for (const int step : kZoomSteps) {
        menu->addAction(new ClosureItem(
            QString::number(step) + "%", {}, step == m_zoomPercent,
            [self, step] {
                if (self)
                    self->setZoom(step);
            },
            menu.get()));
    }
    return menu;
}

void PDFWindowController::colorMenu(HeaderButton* chip)
{
    popUp(chip, makeColorMenu());
}

void PDFWindowController::sizeMenu(HeaderButton* chip)
{
    popUp(chip, makeSizeMenu());
}

void PDFWindowController::zoomMenu(HeaderButton* chip)
{
    popUp(chip, makeZoomMenu());
}

void PDFWindowController::setZoom(int percent)
{
    m_zoomPercent = percent;
    m_view->setAutoScales(true);
    const double fit = m_view->scaleFactorForSizeToFit();
    if (percent != 100) {
        m_view->setAutoScales(false);
        m_view->setScaleFactor(fit * percent / 100.0);
    }
    m_zoomChip->set(QString::number(percent) + "%", "magnifyingglass");
}

void PDFWindowController::updateTitle()
{
    m_window->setWindowTitle("Quillmere · PDF · " + fileName(m_url) + (m_dirty ? " ●" : ""));
}

void PDFWindowController::updatePageLabel()
{
    if (m_layer && m_view)
        m_layer->setGeometry(m_view->rect());
    if (m_view && m_document && m_pageLabel)
        m_pageLabel->setText(QString("%1 / %2").arg(m_view->currentPage() + 1).arg(m_document->pageCount()));
}

void PDFWindowController::setDirty(bool dirty)
{
    m_dirty = dirty;
    updateTitle();
}

std::vector<PdfAnnotation> PDFWindowController::annotations(int page) const
{
    std::vector<PdfAnnotation> result = m_document->annotations(page);
    for (const Note& note : m_added) {
        if (note.annotation.page == page)
            result.push_back(note.annotation);
    }
    return result;
}

void PDFWindowController::showPending()
{
    std::vector<PdfAnnotation> pending;
    for (const Note& note : m_added)
        pending.push_back(note.annotation);
    m_view->setPendingAnnotations(std::move(pending));
}

void PDFWindowController::addInk(const std::vector<QPointF>& points, QWidget* from, bool highlighter)
{
    if (points.empty() || !notesAllowed())
        return;
    const double scale = std::max(0.01, m_view->scaleFactor());
    PdfAnnotation a;
    a.kind = PdfAnnotationKind::ink;
    a.subtype = "Ink";
    a.page = m_view->currentPage();
    QPolygonF path;
    for (const QPointF& p : points)
        path << m_view->toPage(m_view->viewport()->mapFromGlobal(from->mapToGlobal(p)));
    a.paths = { path };
    a.color = color;
    a.opacity = highlighter ? 0.35 : 1.0;
    a.borderWidth = width / scale;
    m_added.push_back({ m_nextSerial, a });
    m_undoStack.push_back(m_nextSerial++);
    showPending();
    setDirty(true);
}

void PDFWindowController::addText(const QString& text, QPointF at, const QFont& font, QWidget* from)
{
    if (!notesAllowed())
        return;
    const double scale = std::max(0.01, m_view->scaleFactor());
    PdfAnnotation a;
    a.kind = PdfAnnotationKind::freeText;
    a.subtype = "FreeText";
    a.page = m_view->currentPage();
    a.text = text;
    a.font = font;
    a.font.setPointSizeF(std::max(0.5, PdfAppearance::fontSize(font) / scale));
    a.color = color;
    // The point is the box's lower-left corner as the page is shown.
    const PdfPageGeometry geometry = m_document->geometry(a.page);
    const QPointF shown = geometry.toDisplay(m_view->toPage(m_view->viewport()->mapFromGlobal(from->mapToGlobal(at))));
    const QSizeF size = PdfAppearance::textBoxSize(text, a.font);
    a.rect = geometry.toPage(QRectF(QPointF(shown.x(), shown.y() - size.height()), size));
    m_added.push_back({ m_nextSerial, a });
    m_undoStack.push_back(m_nextSerial++);
    showPending();
    setDirty(true);
}

void PDFWindowController::erase(QPointF at, QWidget* from)
{
    if (!notesAllowed())
        return;
    const QPointF p = m_view->toPage(m_view->viewport()->mapFromGlobal(from->mapToGlobal(at)));
    const double t = 8 / std::max(0.01, m_view->scaleFactor());
    const int page = m_view->currentPage();
    for (auto note = m_added.rbegin(); note != m_added.rend(); ++note) {
        if (note->annotation.page == page && PdfEditRules::hits(note->annotation, p, t)) {
            const quint64 serial = note->serial;
            m_added.erase(std::next(note).base());
            m_undoStack.erase(std::remove(m_undoStack.begin(), m_undoStack.end(), serial), m_undoStack.end());
            showPending();
            setDirty(true);
            return;
        }
    }
    const auto existing = m_document->annotations(page);
    for (auto a = existing.rbegin(); a != existing.rend(); ++a) {
        if (PdfEditRules::hits(*a, p, t)) {
            m_removed.push_back(*a);
            if (!m_document->showWithout(m_removed)) {
                m_removed.pop_back();
                return;
            }
            m_view->documentChanged();
            setDirty(true);
            return;
        }
    }
}

void PDFWindowController::undo()
{
    if (m_undoStack.empty())
        return;
    const quint64 serial = m_undoStack.back();
    m_undoStack.pop_back();
    m_added.erase(std::remove_if(m_added.begin(), m_added.end(), [&](const Note& n) { return n.serial == serial; }),
        m_added.end());
    showPending();
    setDirty(true);
}

void PDFWindowController::documentReloaded()
{
    m_added.clear();
    m_removed.clear();
    m_undoStack.clear();
    showPending();
    m_view->documentChanged();
}

PdfEdits PDFWindowController::edits() const
{
    PdfEdits edits;
    for (const Note& note : m_added)
        edits.added.push_back(note.annotation);
    edits.removed = m_removed;
    return edits;
}

bool PDFWindowController::notesAllowed() const
{
    return m_document && m_document->notesAllowed();
}

void PDFWindowController::sayRewritten()
{
    if (dialogs.alert)
        dialogs.alert(changedOnDiskTitle(),
            localized("“%1”을(를) 연 뒤에 다른 프로그램이 그 파일을 고쳐 써서, 연 내용에 메모를 저장할 수 없어요. "
                      "파일을 다시 열어 주세요.",
                "Another program rewrote “%1” after it was opened here, so the notes can no longer be saved "
                "with the version that was opened. Open the file again.")
                .arg(fileName(m_url)),
            { localized("확인", "OK") });
}

bool PDFWindowController::offerSaveAs(const QString& title, const QString& message)
{
    const int answer = dialogs.alert
        ? dialogs.alert(title, message, { localized("다른 이름으로 저장", "Save As"), localized("취소", "Cancel") })
        : 1;
    return answer == 0 && saveAs();
}

bool PDFWindowController::offerSaveAsForReadOnly(const QString& path)
{
    return offerSaveAs(localized("읽기 전용 PDF예요", "The PDF is read-only"),
        localized("“%1”은(는) 읽기 전용이라 바꾸지 않았어요. 메모는 다른 이름으로 저장할 수 있어요.",
            "“%1” is read-only, so it was left as it is. The notes can be saved under another name.")
            .arg(fileName(path)));
}

bool PDFWindowController::saveDocument()
{
    m_layer->commitText();
    if (!m_document)
        return false;
    if (!m_document->notesAllowed())
        return offerSaveAs(localized("주석을 바꿀 수 없는 PDF예요", "This PDF does not allow notes"),
            localized("“%1”의 보안 설정이 주석을 바꾸지 못하게 해요. 사본은 다른 이름으로 저장할 수 있어요.",
                "The security settings of “%1” forbid changes to its annotations. A copy can still be saved "
                "with Save As.")
                .arg(fileName(m_url)));
    switch (m_document->diskState()) {
    case PdfDocument::DiskState::rewritten:
        sayRewritten();
        return false;
    case PdfDocument::DiskState::replaced: {
        const int answer = dialogs.alert
            ? dialogs.alert(changedOnDiskTitle(),
                localized("“%1”을(를) 연 뒤에 다른 프로그램이 그 자리에 다른 파일을 놓았어요. 덮어쓰면 지금 "
                          "디스크에 있는 내용이 사라져요.",
                    "Another program put a different file at “%1” after it was opened here. Overwriting it "
                    "loses the version now on disk.")
                    .arg(fileName(m_url)),
                { localized("사본으로 저장", "Save as a copy"), localized("덮어쓰기", "Overwrite"),
                    localized("취소", "Cancel") })
            : 2;
        if (answer == 0)
            return saveAs();
        if (answer != 1)
            return false;
        break;
    }
    case PdfDocument::DiskState::asOpened:
    case PdfDocument::DiskState::missing:
        break;
    }
    if (!PdfDocument::mayReplace(m_url))
        return offerSaveAsForReadOnly(m_url);
    if (!m_document->save(edits(), m_url)) {
        if (dialogs.alert)
            dialogs.alert(localized("저장하지 못했어요", "Could not save"),
                localized("다른 이름으로 저장해 보세요.", "Try Save as."), { localized("확인", "OK") });
        return false;
    }
    documentReloaded();
    setDirty(false);
    if (dialogs.toast)
        dialogs.toast(localized("PDF에 저장했어요", "Saved into the PDF"));
    m_status->setText(localized("저장했어요 · ", "Saved · ") + fileName(m_url));
    return true;
}

bool PDFWindowController::saveAs()
{
    m_layer->commitText();
    if (!m_document || !dialogs.savePath)
        return false;
    if (m_document->diskState() == PdfDocument::DiskState::rewritten) {
        sayRewritten();
        return false;
    }
    const QFileInfo info(m_url);
    const QString suggested
        = info.absoluteDir().filePath(info.completeBaseName() + localized(" 메모", " memo") + ".pdf");
    QString chosen = dialogs.savePath(suggested);
    if (chosen.isEmpty())
        return false;
    if (QFileInfo(chosen).suffix().isEmpty())
        chosen += ".pdf";
    if (!PdfDocument::mayReplace(chosen))
        return offerSaveAsForReadOnly(chosen);
    if (!m_document->save(edits(), chosen)) {
        // The window stays as it was; the user hears why.
        if (dialogs.alert)
            dialogs.alert(
                localized("저장하지 못했어요", "Could not save"), fileName(chosen), { localized("확인", "OK") });
        return false;
    }
    m_url = QFileInfo(chosen).absoluteFilePath();
    documentReloaded();
    setDirty(false);
    if (dialogs.toast)
        dialogs.toast(localized("저장했어요", "Saved"));
    m_status->setText(localized("저장했어요 · ", "Saved · ") + fileName(m_url));
    return true;
}

void PDFWindowController::printDocument()
{
    m_layer->commitText();
    if (dialogs.print)
        dialogs.print(*this);
}

bool PDFWindowController::print(QPrinter& printer)
{
    if (!m_document)
        return false;
    std::vector<PdfAnnotation> pending;
    for (const Note& note : m_added)
        pending.push_back(note.annotation);
    QPainter painter;
    for (int page = 0; page < m_document->pageCount(); ++page) {
        const QSizeF size = m_document->geometry(page).displaySize();
        const bool landscape = size.width() > size.height();
        printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        if (page == 0 ? !painter.begin(&printer) : !printer.newPage())
            return false;
        const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
        const double scale = std::min(area.width() / size.width(), area.height() / size.height());
        const QImage image = PdfView::composePage(*m_document, page, std::min(scale, 600.0 / 72.0), pending);
        const QSizeF shown = size * scale;
        painter.drawImage(
            QRectF(QPointF((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2), shown), image);
    }
    return painter.end();
}

void PDFWindowController::translate()
{
    if (!m_document)
        return;
    auto services = PageTranslation::systemServices();
    if (dialogs.toast)
        services.toast = dialogs.toast;
    PageTranslation::translate(*m_document, m_view->currentPage(), this, services);
}

void PDFWindowController::takeStyle(const MemoStyle& style)
{
    color = style.color;
    width = style.penWidth;
    textSize = std::max(style.textSize, 6.0);
    fontName = style.fontName;
    const QString hex = ItemRecord::hex(style.color);
    for (const PaletteColor& entry : MemoStyles::palette) {
        if (ItemRecord::hex(entry.color) == hex) {
            colorName = entry.korean;
            break;
        }
    }
    m_layer->commitText();
    if (style.tool != Tool::move)
        tool = style.tool;
    refreshTools();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_layer->setFocus(Qt::OtherFocusReason);
}

bool PDFWindowController::windowShouldClose()
{
    m_layer->commitText();
    if (!m_dirty)
        return true;
    const int answer = dialogs.alert
        ? dialogs.alert(localized("메모를 PDF에 저장할까요?", "Save the notes into the PDF?"), fileName(m_url),
            { localized("저장", "Save"), localized("저장 안 함", "Don't save"), localized("취소", "Cancel") })
        : 2;
    if (answer == 0)
        return saveDocument();
    return answer == 1;
}
