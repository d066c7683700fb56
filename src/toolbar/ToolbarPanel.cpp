// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbar/ToolbarPanel.h"

#include "capture/RegionPicker.h"
#include "memo/MemoController.h"
#include "platform/Defaults.h"
#include "platform/FloatingWindow.h"
#include "platform/Geometry.h"
#include "platform/Screens.h"
#include "shell/Language.h"
#include "shell/Toast.h"
#include "toolbar/BarButton.h"
#include "toolbar/DragView.h"
#include "toolbar/HoverHint.h"
#include "toolbar/ToolbarMenus.h"
#include "toolbar/ToolbarRecording.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <utility>

#include <algorithm>
#include <cmath>

namespace {

const QString pinnedKey = "toolbar.pinned";
const QString verticalKey = "toolbar.vertical";

constexpr int foldIntervalMs = 500;
constexpr int releasePollMs = 150;
constexpr double symbolSize = 13;

const QColor yellow(250, 204, 21);
const QColor darkBrown(74, 44, 0);
const QColor amber(245, 179, 1);
const QColor recordPink(244, 114, 182);
const QColor laserRed(255, 64, 72);

// A thin divider between groups of buttons.
class SeparatorView : public QWidget {
public:
    explicit SeparatorView(bool vertical)
    {
        if (vertical)
            setFixedSize(23, 1);
        else
            setFixedSize(1, 23);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(255, 255, 255, 46));
    }
};

} // namespace

ToolbarPanel::ToolbarPanel(MemoController& memo, ToolbarRecording* recording, QWidget* parent)
    : QWidget(parent)
    , m_memo(memo)
    , m_recording(recording)
    , m_pinned(Defaults::boolean(pinnedKey).value_or(false))
    , m_vertical(Defaults::boolean(verticalKey).value_or(false))
{
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSizeConstraint(QLayout::SetNoConstraint);
    resize(900, 68);
    // The bar takes the keys only when asked to (takeKeyboard); clicks on it never move the focus.
    FloatingWindow::prepare(this, WindowLevel::toolbar, true);

    m_collapseTimer.setInterval(foldIntervalMs);
    connect(&m_collapseTimer, &QTimer::timeout, this, [this] { tryCollapse(); });
    m_releaseWait.setInterval(releasePollMs);
    connect(&m_releaseWait, &QTimer::timeout, this, [this] { checkRelease(); });

    if (m_recording) {
        m_recording->setOnTick([self = QPointer(this)](const std::optional<QString>& label) {
            if (!self)
                return;
            // A recording that holds the bar starts with the bar folded.
            if (label && !self->m_recordLabel && self->m_recording->toolbarInPicture())
                self->m_expanded = false;
            self->m_recordLabel = label;
            self->refresh();
        });
    }
    build();
}

// Takes the panel's receiver out of the recording. The recording is held by a plain pointer, so it
// has to be still alive here.
ToolbarPanel::~ToolbarPanel()
{
    if (m_recording)
        m_recording->setOnTick({});
}

bool ToolbarPanel::wide() const
{
    return ToolbarLayout::isWide(m_expanded, m_pinned, m_recording && m_recording->isRecording(), barRecorded());
}

bool ToolbarPanel::barRecorded() const
{
    return m_recording && m_recording->toolbarInPicture();
}

ToolbarLayout::BarShape ToolbarPanel::shape() const
{
    return { .vertical = m_vertical, .builtAtEnd = m_builtAtEnd, .wide = wide(), .folded = m_folded };
}

bool ToolbarPanel::anchorOnRight() const
{
    return ToolbarLayout::anchorOnRight(m_anchor, Screens::all());
}

bool ToolbarPanel::anchorOnBottom() const
{
    return ToolbarLayout::anchorOnBottom(m_anchor, Screens::all());
}

// The end the start button belongs at for the current anchor: bottom for a column, right for a
// row. A difference from m_builtAtEnd means that the bar on screen has to be mirrored.
bool ToolbarPanel::startAtEndNow() const
{
    return m_vertical ? anchorOnBottom() : anchorOnRight();
}

// Qt counts y downwards and the layout rules upwards, so the frame is turned over at the primary
// screen's bottom; applyLayout() uses the same value for the way back.
QRectF ToolbarPanel::frameInPoints() const
{
    return geometry::fromQt(QRectF(geometry()), Screens::primaryBottom());
}

std::vector<BarButton*> ToolbarPanel::buttons() const
{
    std::vector<BarButton*> list;
    for (QWidget* view : m_views) {
        if (auto* button = dynamic_cast<BarButton*>(view))
            list.push_back(button);
    }
    return list;
}

BarButton* ToolbarPanel::addButton(
    QWidget* icon, const QString& title, const std::optional<QString>& hint, std::function<void(BarButton*)> click)
{
    auto* button = new BarButton(icon, title);
    button->hint = hint;
    // Tabbing along the bar opens it, as the mouse does.
    button->onKeyboardFocus = [self = QPointer(this)] {
        if (!self)
            return;
        self->mouseCameIn();
        self->scheduleCollapse(); // folds once the focus and the mouse are gone
    };
    // Buttons outlive nothing of the panel's, but a click may arrive while it goes away.
    button->onClick = [self = QPointer(this), click = std::move(click)](BarButton* clicked) {
        if (self && click)
            click(clicked);
    };
    m_views.push_back(button);
    return button;
}

QWidget* ToolbarPanel::separator()
{
    auto* view = new SeparatorView(m_vertical);
    m_views.push_back(view);
    return view;
}

void ToolbarPanel::build()
{
    ++m_buildCount;
    HoverHint::hide();
    m_toolButtons.clear();
    m_views.clear();
    m_builtAtEnd = startAtEndNow();

    // The old bar may be the one whose button asked for this build: it goes
    // once the current event is over.
    if (m_content) {
        m_content->hide();
        layout()->removeWidget(m_content);
        m_content->deleteLater();
    }
    setAccessibleName(localized("Quillmere 도구 막대", "Quillmere toolbar"));
    m_content = new DragView(this);
    m_content->onEnter = [self = QPointer(this)] {
        if (self)
            self->mouseCameIn();
    };
    m_content->onExit = [self = QPointer(this)] {
        if (self)
            self->scheduleCollapse();
    };

    MemoController& memo = m_memo;
    const auto white = [](const QString& name) { return BarButton::symbol(name, Qt::white, symbolSize); };
    const auto tool = [&](Tool t, QWidget* icon, const QString& title, const std::optional<QString>& hint) {
        BarButton* button = addButton(icon, title, hint, [&memo, t](BarButton*) { memo.choose(t); });
        m_toolButtons.emplace_back(t, button);
    };
    const auto menu = [this](void (ToolbarPanel::*show)(BarButton*)) {
        return [this, show](BarButton* clicked) { (this->*show)(clicked); };
    };

    addButton(BarButton::boxed("xmark"), localized("종료", "Exit"), std::nullopt, [this](BarButton*) {
        if (onQuit)
            onQuit();
        else
            QApplication::quit();
    });
    m_pinButton = addButton(white("pin"), localized("고정", "Pin"),
        localized(
            "툴바 자동 접기 · 가로 고정 · 세로 고정", "Fold automatically · keep open across · keep open as a column"),
        menu(&ToolbarPanel::pinMenu));
    separator();
    addButton(BarButton::text("가/A", toolbarFont(10.5, QFont::Bold), Qt::white), localized("언어", "Language"),
        std::nullopt, [this](BarButton*) { toggleLanguage(); });
    separator();
    m_videoButton
        = addButton(white("play.rectangle"), localized("동영상 열기", "Open video"), std::nullopt, [this](BarButton*) {
              if (m_recording)
                  m_recording->openVideo();
          });
    m_recordButton = addButton(BarButton::dot(recordPink, 12), localized("동영상 녹화", "Record"), std::nullopt,
        menu(&ToolbarPanel::recordClicked));
    separator();
    m_pdfButton = addButton(white("doc.text"), localized("PDF열기", "Open PDF"), std::nullopt, [this](BarButton*) {
        if (!onOpenPdf)
            return;
        m_memo.setActive(false);
        onOpenPdf();
    });
    m_imagesButton = addButton(white("book"), localized("이미지", "Images"), std::nullopt, [this](BarButton*) {
        if (onOpenImages)
            onOpenImages();
    });
    addButton(white("checkmark"), localized("저장", "Save"), localized("저장 (Shift + S)", "Save (Shift + S)"),
        [&memo](BarButton*) { memo.save(nullptr, true, false, {}); });
    m_captureButton = addButton(white("viewfinder"), localized("영역 캡처", "Capture"),
        localized(
            "영역 캡처 · 클립보드 복사 · 이미지 목록과 PNG 저장", "Capture an area · copy, add to Images and save PNG"),
        [this](BarButton*) {
            if (onCaptureArea)
                onCaptureArea();
        });
    separator();
    addButton(white("textformat"), localized("글꼴", "Font"), std::nullopt, menu(&ToolbarPanel::fontMenu));
    separator();
    tool(Tool::move, white("arrow.up.and.down.and.arrow.left.and.right"), localized("이동", "Move"), std::nullopt);
    tool(Tool::eraser, white("eraser"), localized("지우개", "Eraser"),
        localized("지우개 (Shift + D)", "Eraser (Shift + D)"));
    addButton(white("trash"), localized("삭제", "Clear"),
        localized(
            "전체 삭제 · 저장하지 않고 메모를 모두 지우기 (Esc)", "Clear all · erase every note without saving (Esc)"),
        [&memo](BarButton*) { memo.clearAllWithoutSaving(); });
    m_colorButton = addButton(
        BarButton::dot(memo.color(), 14), localized("색상", "Color"), std::nullopt, menu(&ToolbarPanel::colorMenu));
    m_sizeButton = addButton(sizeIcon(), localized("크기", "Size"), std::nullopt, menu(&ToolbarPanel::sizeMenu));
    tool(Tool::highlighter, BarButton::symbol("highlighter", yellow, symbolSize), localized("형광펜", "Marker"),
        localized("형광펜 (Shift + Z)", "Highlighter (Shift + Z)"));
    tool(Tool::pen, white("pencil"), localized("펜슬", "Pencil"), localized("펜슬 (Shift + X)", "Pencil (Shift + X)"));
    tool(Tool::text, BarButton::text("T", toolbarFont(12, QFont::Bold), Qt::white), localized("글쓰기", "Text"),
        localized("글쓰기 (Shift + C)", "Text (Shift + C)"));
    m_shapesButton = addButton(white(shapeChoice(memo.lastShape()).symbol), localized("도형", "Shapes"),
        localized(
            "도형 · 선, 화살표, 사각형, 타원 (Shift + A)", "Shapes · line, arrow, rectangle, ellipse (Shift + A)"),
        menu(&ToolbarPanel::shapesMenu));
    tool(Tool::laser, BarButton::symbol("laser.pointer", laserRed, symbolSize), localized("레이저", "Laser"),
        localized("레이저 포인터 · 1초 안에 사라지는 점 (Shift + L)",
            "Laser pointer · a dot that fades within a second (Shift + L)"));
    separator();
    m_startButton = addButton(BarButton::symbol("play.fill", yellow, symbolSize), localized("시작", "Start"),
        localized("시작 ↔ 실행 중 (Control + Alt)", "Start ↔ running (Control + Alt)"), [&memo](BarButton*) {
            if (memo.active())
                memo.pause();
            else
                memo.setActive(true);
        });
    m_startButton->draggable = true;
    m_startButton->onRightClick = [self = QPointer(this)](BarButton* button) {
        if (self && self->onStartRightClick)
            self->onStartRightClick(button->mapToGlobal(QPoint(0, button->height())));
    };

    m_otherViews.clear();
    std::copy_if(m_views.begin(), m_views.end(), std::back_inserter(m_otherViews),
        [this](QWidget* view) { return view != m_startButton; });
    if (!m_builtAtEnd)
        std::reverse(m_views.begin(), m_views.end());

    const ToolbarLayout::StackForm form = ToolbarLayout::stackForm(m_vertical);
    auto* stack = new QBoxLayout(m_vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, m_content);
    stack->setSpacing(int(form.spacing));
    stack->setContentsMargins(form.insets.toMargins());
    stack->setSizeConstraint(QLayout::SetFixedSize);
    const Qt::Alignment across = m_vertical ? Qt::AlignHCenter : Qt::AlignVCenter;
    for (QWidget* view : m_views)
        stack->addWidget(view, 0, across);

    layout()->addWidget(m_content);
    m_content->show();
    refresh();
}

void ToolbarPanel::refresh()
{
    if (!m_startButton)
        return;

    if (m_memo.active()) {
        m_startButton->fill = QColor(22, 163, 74);
        m_startButton->setIcon(BarButton::symbol("pause.fill", Qt::white, symbolSize));
        m_startButton->setTitle(localized("실행 중", "Active"));
        m_startButton->setTitleColor(Qt::white);
    } else if (m_memo.hasContent()) {
        m_startButton->fill = amber;
        m_startButton->setIcon(BarButton::symbol("play.fill", darkBrown, symbolSize));
        m_startButton->setTitle(localized("일시정지", "Paused"));
        m_startButton->setTitleColor(darkBrown);
    } else {
        m_startButton->fill = QColor(23, 37, 84);
        m_startButton->setIcon(BarButton::symbol("play.fill", yellow, symbolSize));
        m_startButton->setTitle(localized("시작", "Start"));
        m_startButton->setTitleColor(Qt::white);
    }
    m_startButton->updateLook();

    for (const auto& [tool, button] : m_toolButtons) {
        button->selected = m_memo.active() && m_memo.tool() == tool;
        button->updateLook();
    }
    m_shapesButton->selected = m_memo.active() && isShape(m_memo.tool());
    m_shapesButton->setIcon(BarButton::symbol(shapeChoice(m_memo.lastShape()).symbol, Qt::white, symbolSize));
    m_shapesButton->updateLook();
    m_colorButton->setIcon(BarButton::dot(m_memo.color(), 14));
    m_sizeButton->setIcon(sizeIcon());

    m_pinButton->selected = m_pinned;
    m_pinButton->setIcon(
        m_pinned ? BarButton::symbol("pin.fill", yellow, symbolSize) : BarButton::symbol("pin", Qt::white, symbolSize));
    m_pinButton->updateLook();

    refreshRecordButton();
    // Buttons whose work lives in another folder stay disabled until it is wired.
    m_videoButton->setEnabled(m_recording != nullptr);
    m_recordButton->setEnabled(m_recording != nullptr);
    m_pdfButton->setEnabled(bool(onOpenPdf));
    m_imagesButton->setEnabled(bool(onOpenImages));
    m_captureButton->setEnabled(bool(onCaptureArea));
    applyLayout();
}

// The label decides first: without one the button looks idle, whatever m_recording says. With one,
// isPaused() picks amber or red, and a label of 0:42 reads Rec 0:42 in English either way.
void ToolbarPanel::refreshRecordButton()
{
    if (!m_recordLabel) {
        m_recordButton->fill.reset();
        m_recordButton->setIcon(BarButton::dot(recordPink, 12));
        m_recordButton->setTitle(localized("동영상 녹화", "Record"));
        m_recordButton->setTitleColor(Qt::white);
    } else if (m_recording && m_recording->isPaused()) {
        m_recordButton->fill = amber;
        m_recordButton->setIcon(BarButton::symbol("pause.fill", darkBrown, symbolSize));
        m_recordButton->setTitle(localized("녹화 ", "Rec ") + *m_recordLabel);
        m_recordButton->setTitleColor(darkBrown);
    } else {
        m_recordButton->fill = QColor(185, 28, 28);
        m_recordButton->setIcon(BarButton::symbol("stop.fill", Qt::white, symbolSize));
        m_recordButton->setTitle(localized("녹화 중 ", "Rec ") + *m_recordLabel);
        m_recordButton->setTitleColor(Qt::white);
    }
    m_recordButton->updateLook();
}

// Makes a new widget without a parent at each call, which the caller hands to a button. The dot
// and the number come from one value, so they change together.
QWidget* ToolbarPanel::sizeIcon() const
{
    const double value = m_memo.tool() == Tool::text ? m_memo.textSize() : m_memo.penWidth();
    auto* icon = new QWidget;
    auto* row = new QHBoxLayout(icon);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    row->addWidget(BarButton::dot(Qt::white, ToolbarLayout::sizeDotDiameter(value)), 0, Qt::AlignVCenter);
    row->addWidget(
        BarButton::text(QString::number(ToolbarLayout::wholePoints(value)), toolbarFont(10, QFont::Bold), Qt::white), 0,
        Qt::AlignVCenter);
    return icon;
}

// Adds up what the stack in build() takes, from the same stackForm(). Three views 40, 1 and 60
// wide with a spacing of 4 need 101 + 8 = 109 along a row, plus the insets. build() turns spacing
// and insets into integers, so both agree for whole values.
QSizeF ToolbarPanel::fittingSize(bool isWide) const
{
    // Measured from the views rather than from the stack, so that the frame can
    // be set before the views appear: a view shown in the old frame would take
    // the hover of whatever the mouse was over there.
    const ToolbarLayout::StackForm form = ToolbarLayout::stackForm(m_vertical);
    double along = 0;
    double across = 0;
    int count = 0;
    for (const QWidget* view : m_views) {
        if (!isWide && view != m_startButton)
            continue;
        // A separator has a fixed size but no size hint of its own, so its hint is -1 by -1; the
        // clamping turns that into its 1 by 23, or 23 by 1.
        const QSize size = view->sizeHint().expandedTo(view->minimumSize()).boundedTo(view->maximumSize());
        along += m_vertical ? size.height() : size.width();
        across = std::max<double>(across, m_vertical ? size.width() : size.height());
        ++count;
    }
    // One gap fewer than views: a folded bar has one view and no gap.
    along += form.spacing * std::max(0, count - 1);
    const QMarginsF& m = form.insets;
    if (m_vertical)
        return { across + m.left() + m.right(), along + m.top() + m.bottom() };
    return { along + m.left() + m.right(), across + m.top() + m.bottom() };
}

// The order differs by direction: folding hides the other views before the frame is set, widening
// shows them after it. Swapped, they would be shown for a moment in a frame meant for the start
// button alone.
void ToolbarPanel::applyLayout()
{
    if (!m_startButton || !m_content)
        return;
    const bool isWide = wide();
    const QSizeF size = fittingSize(isWide);
    if (!isWide) {
        // Remembered for shape(): a wide bar is described with the size its start button last had
        // when folded, or with the initial size if it has not been folded yet.
        m_folded = size;
        for (QWidget* view : m_otherViews)
            view->hide();
    }
    const ScreenList screens = Screens::all();
    if (!m_anchor)
        m_anchor = ToolbarLayout::defaultAnchor(screens, m_folded);
    const QRectF frame = ToolbarLayout::panelFrame(*m_anchor, size, shape(), screens);

    m_settingFrame = true;
    // moveEvent() passes its news on through the event loop, so userMoved() runs when
    // m_settingFrame is false again; it tells the layout's own moves by this list.
    m_layoutFrames.push_back(frame);
    // A frame that brings no move event, such as one where just the width changed, stays in the
    // list. The limit lets old ones go, so they do not hide a later move by the user.
    if (m_layoutFrames.size() > 8)
        m_layoutFrames.pop_front();
    setGeometry(geometry::toQt(frame, Screens::primaryBottom()).toRect());
    m_settingFrame = false;
    if (isWide) {
        for (QWidget* view : m_otherViews)
            view->show();
    }
}

void ToolbarPanel::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    QTimer::singleShot(0, this, [this] { userMoved(); });
}

void ToolbarPanel::userMoved()
{
    if (m_settingFrame)
        return;
    const QRectF frame = frameInPoints();
    // A frame the layout set reports back late, once; it is not the user's move. A later move
    // to the same frame is the user's.
    if (const auto set = std::find(m_layoutFrames.begin(), m_layoutFrames.end(), frame); set != m_layoutFrames.end()) {
        m_layoutFrames.erase(set);
        return;
    }
    // Uses the order the bar was built in, since the frame on screen still belongs to that one.
    m_anchor = ToolbarLayout::anchorFromFrame(frame, shape());
    if (startAtEndNow() != m_builtAtEnd)
        flipWhenReleased();
}

void ToolbarPanel::flipWhenReleased()
{
    QTimer::singleShot(0, this, [self = QPointer(this)] {
        if (self)
            self->checkRelease();
    });
}

// Runs first from flipWhenReleased() and then from the m_releaseWait timer, every 150 ms while a
// mouse button is down. Mirroring replaces the button being dragged, so it has to wait for the
// release.
void ToolbarPanel::checkRelease()
{
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        if (!m_releaseWait.isActive())
            m_releaseWait.start();
        return;
    }
    m_releaseWait.stop();
    // Compared again, since the bar may have been dragged back meanwhile; then there is nothing to
    // rebuild.
    if (startAtEndNow() != m_builtAtEnd)
        build();
}

// Stopping the timer comes first, even for an expanded bar: coming back within 500 ms cancels the
// fold that leaving had scheduled.
void ToolbarPanel::mouseCameIn()
{
    m_collapseTimer.stop();
    if (m_expanded)
        return;
    m_expanded = true;
    applyLayout();
}

void ToolbarPanel::scheduleCollapse()
{
    m_collapseTimer.start();
}

void ToolbarPanel::tryCollapse()
{
    // An open menu counts as a held button: the bar stays open under its menu.
    // So does a button that holds the keyboard's focus.
    const auto* focused = dynamic_cast<const BarButton*>(focusWidget());
    const bool held = QGuiApplication::mouseButtons() != Qt::NoButton || QApplication::activePopupWidget()
        || (focused && focused->keyboardFocused() && isActiveWindow());
    const auto step
        = ToolbarLayout::foldStep(m_pinned && !barRecorded(), frameInPoints(), Screens::mouseLocation(), held);
    if (step == ToolbarLayout::FoldStep::tryLater)
        return;
    m_collapseTimer.stop();
    if (step == ToolbarLayout::FoldStep::stopTrying)
        return;
    m_expanded = false;
    applyLayout();
}

// m_expanded is set so that a bar just unpinned stays open until the mouse leaves it and the fold
// timer runs. A new direction needs build(); otherwise refresh() is enough.
void ToolbarPanel::setPin(bool pinned, bool vertical)
{
    m_pinned = pinned;
    Defaults::set(pinnedKey, pinned);
    m_expanded = true;
    if (vertical == m_vertical) {
        refresh();
    } else {
        m_vertical = vertical;
        Defaults::set(verticalKey, vertical);
        build();
    }
    if (!pinned)
        Toast::show(localized("툴바 자동 접기", "Toolbar folds automatically"));
    else if (!vertical)
        Toast::show(localized("툴바를 가로로 펼쳐 고정했어요", "Toolbar kept open across"));
    else
        Toast::show(localized("툴바를 세로로 펼쳐 고정했어요", "Toolbar kept open as a column"));
}

// Titles such as Exit are set just when the buttons are made, hence the build. The toast asks
// isKorean() after the switch, so it names the new language in that language.
void ToolbarPanel::toggleLanguage()
{
    setKorean(!isKorean());
    build();
    Toast::show(isKorean() ? "한국어" : "English");
}

void ToolbarPanel::takeKeyboard()
{
    orderFront();
    m_keyboardAsked = true;
    FloatingWindow::takeKeyboardFocus(this);
}

void ToolbarPanel::changeEvent(QEvent* event)
{
    // The focus Qt gives with the activation comes after this event.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && std::exchange(m_keyboardAsked, false)) {
        QTimer::singleShot(0, this, [self = QPointer(this)] {
            if (self && self->startButton() && self->isActiveWindow())
                self->startButton()->focusFromKeyboard();
        });
    }
    QWidget::changeEvent(event);
}

void ToolbarPanel::keyPressEvent(QKeyEvent* event)
{
    // Escape hands the keyboard back to the program that had it.
    if (event->key() == Qt::Key_Escape) {
        if (QWidget* focused = focusWidget())
            focused->clearFocus();
        FloatingWindow::releaseKeyboardFocus(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ToolbarPanel::orderFront()
{
    if (!isVisible())
        show();
    FloatingWindow::orderFront(this);
}

void ToolbarPanel::pinMenu(BarButton* button)
{
    ToolbarMenus::popUp(ToolbarMenus::pinMenu(*this), button);
}

void ToolbarPanel::shapesMenu(BarButton* button)
{
    ToolbarMenus::popUp(ToolbarMenus::shapesMenu(m_memo), button);
}

void ToolbarPanel::colorMenu(BarButton* button)
{
    ToolbarMenus::popUp(ToolbarMenus::colorMenu(m_memo), button);
}

void ToolbarPanel::sizeMenu(BarButton* button)
{
    ToolbarMenus::popUp(ToolbarMenus::sizeMenu(m_memo), button);
}

void ToolbarPanel::fontMenu(BarButton* button)
{
    ToolbarMenus::popUp(ToolbarMenus::fontMenu(m_memo), button);
}

void ToolbarPanel::recordClicked(BarButton* button)
{
    if (!m_recording)
        return;
    const std::optional<ScreenInfo> screen
        = ToolbarLayout::recordingScreen(Screens::all(), frameInPoints().center(), Screens::mouseLocation());
    if (!screen)
        return;
    // Our windows above the overlays; the recorder also leaves out those shown later.
    const std::vector<quint32> exclude = FloatingWindow::visibleWindowNumbers(WindowLevel::regionFrame);
    const QPointer<ToolbarPanel> self(this);
    ToolbarMenus::popUp(ToolbarMenus::recordMenu(*m_recording, *screen, exclude,
                            [self, screen = *screen, exclude](bool microphone) {
                                if (self)
                                    self->recordArea(screen, microphone, exclude);
                            }),
        button);
}

void ToolbarPanel::recordArea(
    const ScreenInfo& screen, bool microphone, const std::vector<quint32>& exclude, RecordingReply told)
{
    const bool wasActive = m_memo.active();
    if (wasActive)
        m_memo.setActive(false);
    const QPointer<ToolbarPanel> self(this);
    RegionPicker::pick(
        screen, std::nullopt, [self, screen, microphone, exclude, wasActive, told](std::optional<QRectF> area) {
            if (self && wasActive)
                self->m_memo.setActive(true);
            if (self && area && self->m_recording) {
                self->m_recording->start(screen, microphone, exclude, area, told);
                return;
            }
            if (told)
                told({ true,
                    localized(
                        "녹화할 영역을 고르지 않아 녹화하지 않았어요", "No area was chosen: nothing is recorded") });
        });
}
