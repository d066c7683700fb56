// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/EditorWindowController.h"

#include "formats/FileNames.h"
#include "library/EditorRules.h"
#include "library/HeaderButton.h"
#include "library/HeaderDesign.h"
#include "library/LibraryServices.h"
#include "memo/CanvasView.h"
#include "memo/MemoMessages.h"
#include "memo/SavedPageText.h"
#include "model/MemoStyles.h"
#include "pages/PageStore.h"
#include "platform/Defaults.h"
#include "shell/FollowLanguage.h"
#include "shell/Language.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Owns the open editors. Erasing an entry destroys the controller and its window, so pointers from
// open() are valid only until then.
std::vector<std::unique_ptr<EditorWindowController>>& editors()
{
    static std::vector<std::unique_ptr<EditorWindowController>> list;
    return list;
}

QColor startColor()
{
    // Pure red stands in when the palette has no entry of that name.
    const PaletteColor* red = MemoStyles::paletteColor("빨강");
    return red ? red->color : QColor(Qt::red);
}

QString baseName(const QString& page)
{
    return FileNames::shown(QFileInfo(page).completeBaseName());
}

// The header's row scrolls sideways when it is wider than the window; a
// vertical wheel moves it too, since it has no scroll bar to aim at.
class HeaderStrip : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        QScrollBar* bar = horizontalScrollBar();
        // A sideways movement takes precedence over a vertical one. The scroll bar limits the
        // value to its range, so no check is needed at the ends.
        bar->setValue(bar->value() - (delta.x() ? delta.x() : delta.y()));
        event->accept();
    }
};

} // namespace

EditorWindowController* EditorWindowController::open(const QStringList& pages, int index)
{
    editors().push_back(std::make_unique<EditorWindowController>(pages, index));
    EditorWindowController* editor = editors().back().get();
    QWidget* window = editor->window();
    // The constructor has already closed the window if the index was outside the page list, and
    // showing it would bring it back.
    if (editor->m_closing) // nothing to show
        return editor;
    window->show();
    window->raise();
    window->activateWindow();
    editor->m_canvas->setFocus(Qt::OtherFocusReason);
    return editor;
}

const std::vector<std::unique_ptr<EditorWindowController>>& EditorWindowController::openEditors()
{
    return editors();
}

EditorWindowController::EditorWindowController(const QStringList& pages, int index)
    : m_pages(pages)
    , m_index(index)
    , m_window(std::make_unique<QWidget>())
    , m_color(startColor())
{
    // The widgets must exist before load() fills them. Centring comes last and uses the size set
    // in buildWindow().
    buildWindow();
    load();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
}

EditorWindowController::~EditorWindowController()
{
    // The canvas refers to this controller as its host. Detaching it first keeps the canvas from
    // calling back while the window and its children are being destroyed.
    m_canvas->setHost(nullptr);
    m_window.reset();
}

std::optional<QString> EditorWindowController::fontName() const
{
    return Defaults::string("tool.font");
}

double EditorWindowController::magnification() const
{
    return m_canvas->magnification();
}

// --- window ----------------------------------------------------------------

void EditorWindowController::buildWindow()
{
    QWidget& window = *m_window;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize visible = screen ? screen->availableGeometry().size() : QSize(1200, 800);
    window.resize(int(visible.width() * 0.8), int(visible.height() * 0.85));

    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QHBoxLayout* header = addDocumentHeader(column, &window);
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(buildHeader());

    m_problem = new QLabel(&window);
    m_problem->setAlignment(Qt::AlignCenter);
    m_problem->setWordWrap(true);
    m_problem->setContentsMargins(12, 8, 12, 8);
    m_problem->setStyleSheet("QLabel { background: #FEF3C7; color: #92400E; }");
    m_problem->hide();
    column->addWidget(m_problem);
    followLanguage(this, [this] { showTitles(); });

    m_scroll = new QScrollArea(&window);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(false);
    m_scroll->setAlignment(Qt::AlignCenter); // a page smaller than the view sits in its middle
    m_scroll->setBackgroundRole(QPalette::Mid);
    m_canvas = new CanvasView();
    m_canvas->setHost(this);
    m_canvas->toolChanged();
    m_canvas->setActive(true);
    m_canvas->setPageSize(m_pageSize);
    m_scroll->setWidget(m_canvas);
    column->addWidget(m_scroll, 1);

    auto* saveKeys = new QShortcut(QKeySequence::Save, &window);
    connect(saveKeys, &QShortcut::activated, this, [this] { save(); });
    window.installEventFilter(this);
}

QWidget* EditorWindowController::buildHeader()
{
    auto* strip = new HeaderStrip();
    strip->setFixedHeight(52);
    strip->setFrameShape(QFrame::NoFrame);
    QPalette white = strip->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    strip->setPalette(white);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(false);
    strip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(6);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    layout->addWidget(localizedHeaderButton("이전", "Previous", "chevron.left", [this] { previousPage(); }));
    m_pagePopup = new QComboBox();
    followLanguage(m_pagePopup, &QComboBox::setToolTip, "페이지 선택", "Choose page");
    m_pagePopup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(m_pagePopup, &QComboBox::activated, this, [this](int index) { pageChosen(index); });
    layout->addWidget(m_pagePopup);
    layout->addWidget(localizedHeaderButton("다음", "Next", "chevron.right", [this] { nextPage(); }));

    const struct {
        Tool tool;
        const char* korean;
        const char* english;
        const char* symbol;
    } tools[] = {
        { Tool::pen, "펜슬", "Pencil", "pencil" },
        { Tool::highlighter, "형광펜", "Marker", "highlighter" },
        { Tool::text, "글쓰기", "Text", "textformat" },
        { Tool::eraser, "지우개", "Eraser", "eraser" },
        { Tool::move, "이동", "Move", "arrow.up.and.down.and.arrow.left.and.right" },
    };
    for (const auto& entry : tools) {
        const Tool tool = entry.tool;
        HeaderButton* button = localizedHeaderButton(
            QString::fromUtf8(entry.korean), entry.english, entry.symbol, [this, tool] { toolClicked(tool); });
        m_toolButtons.emplace_back(tool, button);
        layout->addWidget(button);
    }
    m_shapesButton = localizedHeaderButton("도형", "Shapes", "arrow.up.right", [this] { showShapesMenu(); });
    layout->addWidget(m_shapesButton);
    HeaderButton* laser
        = localizedHeaderButton("레이저", "Laser", "laser.pointer", [this] { toolClicked(Tool::laser); });
    m_toolButtons.emplace_back(Tool::laser, laser);
    layout->addWidget(laser);
    setTool(m_tool);

    m_colorButton = new QComboBox();
    m_colorButton->setIconSize(QSize(16, 16));
    int red = 0;
    for (const PaletteColor& entry : MemoStyles::palette) {
        if (entry.korean == "빨강")
            red = m_colorButton->count();
        m_colorButton->addItem(swatch(entry.color, 14, 16), QString());
    }
    followLanguage(m_colorButton, [this] {
        for (size_t i = 0; i < MemoStyles::palette.size(); ++i)
            m_colorButton->setItemText(int(i), MemoStyles::palette[i].label());
    });
    m_colorButton->setCurrentIndex(red);
    connect(m_colorButton, &QComboBox::activated, this, [this](int index) { colorChosen(index); });
    layout->addWidget(m_colorButton);

    m_sizeButton = new QComboBox();
    m_sizeButton->setIconSize(QSize(18, 18));
    const QColor label = m_sizeButton->palette().color(QPalette::WindowText);
    for (const double width : MemoStyles::penWidths) {
        const double dot = std::clamp(width * 0.7 + 2, 3.0, 18.0);
        m_sizeButton->addItem(swatch(label, dot, 18), QString());
    }
    followLanguage(m_sizeButton, [this] {
        for (size_t i = 0; i < MemoStyles::penWidths.size(); ++i)
            m_sizeButton->setItemText(int(i), localized("굵기 ", "Width ") + QString::number(MemoStyles::penWidths[i]));
    });
    m_sizeButton->setCurrentIndex(m_sizeButton->findText(localized("굵기 4", "Width 4")));
    connect(m_sizeButton, &QComboBox::activated, this, [this](int index) { sizeChosen(index); });
    layout->addWidget(m_sizeButton);

    layout->addWidget(localizedHeaderButton("되돌리기", "Undo", "arrow.uturn.backward", [this] { undo(); }));
    layout->addWidget(localizedHeaderButton("축소", "Zoom out", "minus.magnifyingglass", [this] { zoomOut(); }));
    layout->addWidget(localizedHeaderButton("확대", "Zoom in", "plus.magnifyingglass", [this] { zoomIn(); }));
    HeaderButton* save
        = localizedHeaderButton("저장 (덮어쓰기)", "Save", "square.and.arrow.down", [this] { this->save(); });
    save->setPrimary(true);
    layout->addWidget(save);
    layout->addWidget(localizedHeaderButton("파일 삭제", "Delete file", "trash", [this] { deleteFile(); }));
    strip->setWidget(row);
    return strip;
}

bool EditorWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.get() && event->type() == QEvent::Close) {
        // confirmLeave() is false after Cancel and after a failed save. Ignoring the event and
        // returning true then keeps the window open. closeWindow() sets m_closing beforehand,
        // which skips the question.
        if (!m_closing && !confirmLeave()) {
            event->ignore();
            return true;
        }
        m_closing = true;
        // Leaves the list, and so goes, once the close has been handled.
        QTimer::singleShot(0, qApp, [this] {
            auto& list = editors();
            list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& e) { return e.get() == this; }),
                list.end());
        });
    }
    return QObject::eventFilter(watched, event);
}

void EditorWindowController::closeWindow()
{
    // Set before close(), because the event filter reads it during that call. This path is for an
    // editor with no page left to show.
    m_closing = true;
    m_window->close();
}

// --- pages -----------------------------------------------------------------

void EditorWindowController::showTitles()
{
    if (m_index < 0 || m_index >= m_pages.size())
        return;
    const QString page = m_pages[m_index];
    m_window->setWindowTitle("Quillmere · " + localized("편집", "Edit") + " · " + baseName(page));
    m_problem->setText(localized("이 페이지를 읽을 수 없어요. 파일이 없거나 손상되었어요: ",
                           "This page cannot be read. The file is missing or damaged: ")
        + FileNames::shown(QFileInfo(page).fileName()));
}

void EditorWindowController::load()
{
    if (m_index < 0 || m_index >= m_pages.size()) {
        closeWindow();
        return;
    }
    const QString page = m_pages[m_index];
    showTitles();
    m_pagePopup->clear();
    for (qsizetype i = 0; i < m_pages.size(); ++i)
        m_pagePopup->addItem(QString::number(i + 1) + ". " + baseName(m_pages[i]));
    m_pagePopup->setCurrentIndex(m_index);

    std::optional<LoadedPage> loaded = PageStore::load(page);
    m_canvas->clear();
    m_dirty = false;
    if (!loaded) {
        // Nothing of the previous page stays behind to be saved over this one.
        m_base.reset();
        m_canvas->setBackground({});
        m_canvas->setEnabled(false);
        m_problem->show();
        showTitles();
        return;
    }
    m_problem->hide();
    m_canvas->setEnabled(true);
    m_base = loaded->base;
    m_pageSize = loaded->pointSize;
    m_canvas->setPageSize(m_pageSize);
    m_canvas->setBackground(loaded->base);
    m_canvas->setItems(std::move(loaded->items));
    QTimer::singleShot(0, this, [this] { fitPage(); });
}

// A 1000 × 2000 page in a 1200 × 900 view gives the smaller of 1.2 and 0.45, so 0.45. An empty
// page leaves the magnification as it is.
void EditorWindowController::fitPage()
{
    // The view's size without scroll bars: a fitted page needs none.
    if (const std::optional<double> fit = editorRules::fitMagnification(m_pageSize, m_scroll->maximumViewportSize()))
        setMagnification(*fit);
}

void EditorWindowController::setMagnification(double magnification)
{
    // Keeps the point in the middle of the view where it is.
    QScrollBar* h = m_scroll->horizontalScrollBar();
    QScrollBar* v = m_scroll->verticalScrollBar();
    const QSize view = m_scroll->viewport()->size();
    const double before = m_canvas->magnification();
    // The middle is kept in unscaled page points. Scrolled to 200 in a view 800 wide at
    // magnification 1, it is 600; at 1.25 the new scroll value is 750 - 400 = 350.
    const QPointF middle((h->value() + view.width() / 2.0) / before, (v->value() + view.height() / 2.0) / before);
    // Scroll bars limit values to their range, which follows the canvas's size, so the zoom is
    // applied before the new positions are set.
    m_canvas->setMagnification(magnification);
    h->setValue(int(middle.x() * magnification - view.width() / 2.0));
    v->setValue(int(middle.y() * magnification - view.height() / 2.0));
}

void EditorWindowController::go(int index)
{
    // confirmLeave() stands last so that the question is asked only for a real change of page. On
    // a refusal the page box may already show the user's pick, so it is set back to the current
    // page.
    if (index < 0 || index >= m_pages.size() || index == m_index || !confirmLeave()) {
        m_pagePopup->setCurrentIndex(m_index);
        return;
    }
    // Changed only after confirmLeave(), because saveNow() writes to the page at m_index; an
    // earlier change would put the old memo on the new page.
    m_index = index;
    load();
}

bool EditorWindowController::confirmLeave()
{
    m_canvas->commitText();
    if (!m_dirty)
        return true;
    const int answer = libraryServices().messages->showAlert(
        localized("바뀐 메모를 저장할까요?", "Save the changed memo?"), QString(),
        { localized("저장", "Save"), localized("저장 안 함", "Don't save"), localized("취소", "Cancel") },
        m_window.get());
    if (answer == 0)
        return saveNow();
    return answer == 1;
}

void EditorWindowController::save()
{
    if (!m_base) {
        libraryServices().messages->showToast(localized(
            "이 페이지는 읽을 수 없어서 저장할 수 없어요", "This page could not be read, so it cannot be saved"));
        return;
    }
    saveNow();
}

bool EditorWindowController::saveNow()
{
    m_canvas->commitText();
    if (!m_base || m_index < 0 || m_index >= m_pages.size())
        return false;
    const QString page = m_pages[m_index];
    MemoMessages& messages = *libraryServices().messages;
    if (PageStore::overwrite(page, *m_base, m_canvas->items(), m_pageSize)) {
        m_dirty = false;
        messages.showToast(savedPageText(page));
        return true;
    }
    messages.showAlert(localized("저장하지 못했어요", "Could not save"), FileNames::shown(QFileInfo(page).fileName()),
        { localized("확인", "OK") }, m_window.get());
    return false;
}

void EditorWindowController::deleteFile()
{
    if (m_index < 0 || m_index >= m_pages.size())
        return;
    const QString page = m_pages[m_index];
    const int answer = libraryServices().messages->showAlert(
        localized("이 이미지를 휴지통으로 옮길까요?", "Move this image to the Trash?"),
        FileNames::shown(QFileInfo(page).fileName()),
        { localized("휴지통으로", "Move to Trash"), localized("취소", "Cancel") }, m_window.get());
    if (answer != 0)
        return;
    PageStore::trash({ page });
    m_pages.removeAt(m_index);
    m_dirty = false;
    if (m_pages.isEmpty()) {
        closeWindow();
        return;
    }
    m_index = std::min(m_index, int(m_pages.size()) - 1);
    load();
}

// --- tools -----------------------------------------------------------------

void EditorWindowController::setTool(Tool tool)
{
    m_tool = tool;
    if (isShape(tool))
        m_lastShape = tool;
    m_penWidth = editorRules::widthForTool(tool, m_penWidth);
    for (const auto& [buttonTool, button] : m_toolButtons)
        button->setSelected(buttonTool == m_tool);
    m_shapesButton->setSelected(isShape(m_tool));
    if (m_canvas) // the header is built first
        m_canvas->toolChanged();
}

void EditorWindowController::showShapesMenu()
{
    // Made anew at each opening, so that it follows the language and the tool.
    auto* menu = new QMenu(m_window.get());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ShapeChoice& choice : shapeChoices) {
        QAction* item = menu->addAction(localized(QString::fromUtf8(choice.korean), choice.english), this,
            [this, tool = choice.tool] { toolClicked(tool); });
        item->setCheckable(true);
        item->setChecked(m_tool == choice.tool);
    }
    menu->popup(m_shapesButton->mapToGlobal(QPoint(0, m_shapesButton->height() + 4)));
}

void EditorWindowController::toolClicked(Tool tool)
{
    // Open text is finished while the old tool is still set.
    m_canvas->commitText();
    setTool(tool);
}

void EditorWindowController::colorChosen(int paletteIndex)
{
    if (paletteIndex < 0 || size_t(paletteIndex) >= MemoStyles::palette.size())
        return;
    m_color = MemoStyles::palette[size_t(paletteIndex)].color;
    // Choosing a colour always leads back to drawing.
    if (m_tool == Tool::eraser || m_tool == Tool::move || m_tool == Tool::laser)
        toolClicked(Tool::pen);
}

void EditorWindowController::sizeChosen(int widthIndex)
{
    if (widthIndex < 0 || size_t(widthIndex) >= MemoStyles::penWidths.size())
        return;
    m_penWidth = MemoStyles::penWidths[size_t(widthIndex)];
    // Text size follows the chosen width: 4 gives 12 and 8 gives 24, while 2 would give 6 and is
    // raised to 12.
    m_textSize = editorRules::textSizeForWidth(m_penWidth);
}

void EditorWindowController::undo()
{
    m_canvas->undo();
}

// Each step multiplies by 1.25 up to the limit of 4: 3.5 would become 4.375 and stops at 4.
// Zooming out divides by the same factor, so it undoes a step that met no limit.
void EditorWindowController::zoomIn()
{
    setMagnification(editorRules::zoomedIn(m_canvas->magnification()));
}

void EditorWindowController::zoomOut()
{
    setMagnification(editorRules::zoomedOut(m_canvas->magnification()));
}

bool EditorWindowController::shortcut(std::uint16_t keyCode)
{
    if (keyCode == KeyPosition::s) {
        saveNow();
        return true;
    }
    if (keyCode == KeyPosition::a) {
        toolClicked(shapeShortcut(m_tool, m_lastShape));
        return true;
    }
    if (const std::optional<Tool> tool = editorRules::shortcutTool(keyCode)) {
        toolClicked(*tool);
        return true;
    }
    return false;
}
