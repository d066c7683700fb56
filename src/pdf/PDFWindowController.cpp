// SPDX-License-Identifier: GPL-3.0-or-later
// The PDF window: one per file, the list of open ones, its dialogs, and closing it.

#include "pdf/PDFWindowController.h"

#include "library/ImagesWindowController.h"
#include "memo/MemoController.h"
#include "pdf/PdfFileName.h"
#include "pdf/PdfInkLayer.h"
#include "pdf/PdfView.h"
#include "platform/Defaults.h"
#include "platform/WindowStacking.h"
#include "shell/Alert.h"
#include "shell/Language.h"
#include "shell/OpenURL.h"
#include "shell/Toast.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace {

// Holds plain pointers and owns nothing. A controller enters in show() and leaves when its window
// closes or in its destructor, whichever comes first.
std::vector<PDFWindowController*> g_openWindows;

// Qt's own red stands in when the palette has no entry of that name, so a window starts with a
// usable colour either way.
QColor defaultColor()
{
    const PaletteColor* red = MemoStyles::paletteColor("빨강");
    return red ? red->color : QColor(Qt::red);
}

// An empty password that was confirmed is returned as an empty string; only cancelling gives no
// value. The caller relies on that difference to stop asking.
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
        // Refusing here keeps both window and controller alive, for instance after the user
        // cancels or the save fails.
        if (!m_owner.windowShouldClose()) {
            event->ignore();
            return;
        }
        event->accept();
        auto& list = g_openWindows;
        // Leaves the list at once, since deleteLater() acts only when control is back in the event
        // loop. Until then show() would otherwise find this closed window and bring it back.
        list.erase(std::remove(list.begin(), list.end(), &m_owner), list.end());
        // Deletion has to wait: the controller owns this window, and deleting it now would destroy
        // the window in the middle of its own event handler.
        m_owner.deleteLater();
    }

    bool event(QEvent* event) override
    {
        // Runs before the base class handles the event, so the drawing layer is refitted on each
        // show and resize along with the label.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            m_owner.updatePageLabel();
        return QWidget::event(event);
    }

private:
    PDFWindowController& m_owner;
};

PDFWindowController::Dialogs PDFWindowController::dialogs = {
    showAlert,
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

PDFWindowController* PDFWindowController::show(const QString& path, const OpeningTold& told)
{
    const auto tell = [&told](Opening opening, const QString& problem = {}) {
        if (told)
            told(opening, problem);
    };
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (PDFWindowController* open : g_openWindows) {
        if (open->m_url == absolute) {
            open->window()->show();
            open->window()->raise();
            open->window()->activateWindow();
            tell(Opening::opened);
            return open;
        }
    }
    auto opened = PdfDocument::open(absolute);
    bool retry = false;
    while (opened.status == PdfDocument::OpenStatus::needsPassword
        || opened.status == PdfDocument::OpenStatus::wrongPassword) {
        const auto password = dialogs.password ? dialogs.password(fileName(absolute), retry) : std::nullopt;
        if (!password) {
            tell(Opening::cancelled);
            return nullptr;
        }
        opened = PdfDocument::open(absolute, *password);
        retry = true;
    }
    if (!opened.document) {
        tell(Opening::failed,
            opened.status == PdfDocument::OpenStatus::missing
                ? localized("파일이 없어요", "No such file")
                : localized("PDF를 열 수 없어요: 망가졌거나 PDF가 아니에요",
                    "Cannot open the PDF: it is damaged or not a PDF"));
        if (dialogs.alert)
            dialogs.alert(localized("PDF를 열 수 없어요", "Cannot open the PDF"), fileName(absolute),
                { localized("확인", "OK") }, nullptr);
        return nullptr;
    }
    auto* controller = new PDFWindowController(std::move(opened.document), absolute);
    g_openWindows.push_back(controller);
    controller->window()->show();
    controller->window()->raise();
    controller->window()->activateWindow();
    tell(Opening::opened);
    return controller;
}

// Both hooks look up the front window at the moment they are called. They capture no controller,
// so closing a PDF window leaves nothing dangling in the memo controller.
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

// Only the very first window in the stacking order counts: a PDF window behind any other ordinary
// window gives null. The match is made by native window id, cut to 32 bits as StackedWindow stores
// it.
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
    const PaletteColor* marker = MemoStyles::paletteColor(Defaults::string("pdf.marker.color").value_or("노랑"));
    if (!marker)
        marker = MemoStyles::paletteColor("노랑");
    markerColor = marker->color;
    markerColorName = marker->korean;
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
    // Finds nothing after a normal close, which has already removed the entry. It matters for a
    // controller deleted without its window being closed.
    g_openWindows.erase(std::remove(g_openWindows.begin(), g_openWindows.end(), this), g_openWindows.end());
}

QWidget* PDFWindowController::window() const
{
    return m_window.get();
}

bool PDFWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::Resize)
        m_layer->setGeometry(m_view->rect());
    // The base class returns false, so the view still receives the resize event itself.
    return QObject::eventFilter(watched, event);
}

bool PDFWindowController::windowShouldClose()
{
    m_layer->commitText();
    if (!m_dirty)
        return true;
    const int answer = ask(localized("메모를 PDF에 저장할까요?", "Save the notes into the PDF?"), fileName(m_url),
        { localized("저장", "Save"), localized("저장 안 함", "Don't save"), localized("취소", "Cancel") });
    if (answer == 0)
        return saveDocument();
    return answer == 1;
}
