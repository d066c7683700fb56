// SPDX-License-Identifier: GPL-3.0-or-later
#include "permissions/PermissionGuide.h"

#include "permissions/PermissionTexts.h"
#include "platform/Defaults.h"
#include "platform/SymbolIcons.h"
#include "platform/Workspace.h"
#include "shell/FollowLanguage.h"
#include "shell/Language.h"
#include "toolbar/BarButton.h"

#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int contentWidth = 520;
constexpr int contentHeight = 420;
constexpr int lineWidth = 480;

const QColor systemGreen(52, 199, 89);
const QColor systemRed(255, 59, 48);
const QColor systemOrange(255, 149, 0);

struct RowText {
    const char* symbol;
    const char* koreanTitle;
    const char* englishTitle;
    const char* koreanDetail;
    const char* englishDetail;
};

// Must keep the order of PermissionGuide::order. build() takes the texts from here by index, while
// refresh() and turnOn() take the permission from that array by the same index, so a swap in one
// of them would label one permission as another.
constexpr std::array<RowText, 3> rowTexts { {
    { "rectangle.dashed.badge.record", "화면 기록", "Screen Recording", "화면 저장 · 영역 캡처 · 동영상 녹화",
        "Saving · area capture · video recording" },
    { "keyboard", "손쉬운 사용", "Accessibility", "Shift 단축키 · 오른쪽 클릭으로 일시정지/재개",
        "Shift shortcuts · right-click pause/resume" },
    { "mic", "마이크", "Microphone", "녹화에 목소리 넣기 (선택)", "Your voice in recordings (optional)" },
} };

// Null while no guide is open. show() sets it; windowWillClose() clears it, and so does the
// destructor if it still points at the dying guide.
PermissionGuide* sharedGuide = nullptr;

QString text(const char* korean, const char* english)
{
    return localized(QString::fromUtf8(korean), QString::fromUtf8(english));
}

// The widget with one of its texts following the interface language.
template <typename Widget, typename Base>
Widget* following(Widget* widget, void (Base::*setter)(const QString&), const char* korean, const char* english)
{
    followLanguage(widget, setter, QString::fromUtf8(korean), QString::fromUtf8(english));
    return widget;
}

// Changes a copy of the widget's palette, in the role a QLabel draws its text with, and leaves the
// other roles as they were.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// The secondary label colour: the text colour at half strength.
QColor secondaryColor(const QWidget* widget)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.55);
    return color;
}

// With the width fixed, the wrapped text determines the height the layout asks for, which
// refresh() uses to size the window.
QLabel* wrappingLabel(const QString& content, QWidget* parent)
{
    auto* label = new QLabel(content, parent);
    label->setWordWrap(true);
    label->setFixedWidth(lineWidth);
    return label;
}

} // namespace

// While a guide is open, a further call reuses it and ignores the new permissions, workspace and
// onQuit. The first two are held by reference, so they must outlive the guide. Without force, the
// early returns apply even when a guide is open and leave it untouched.
PermissionGuide* PermissionGuide::show(
    bool force, Permissions& permissions, Workspace& workspace, std::function<void()> onQuit)
{
    if (!force) {
        if (Defaults::boolean(dontShowKey).value_or(false))
            return nullptr;
        const bool allGranted = std::all_of(
            order.begin(), order.end(), [&](Permission permission) { return permissions.granted(permission); });
        if (allGranted)
            return nullptr;
    }
    if (!sharedGuide)
        sharedGuide = new PermissionGuide(permissions, workspace, std::move(onQuit));
    PermissionGuide& guide = *sharedGuide;
    // Comes before the move below because it sets the window's height, which the centring needs.
    // It also starts the timer.
    guide.refresh();

    QDialog* window = guide.m_window;
    // Opens on the screen holding the cursor; screenAt() answers null when the point lies on no
    // screen.
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // A 520 by 420 window on a 1920 by 1040 area at the origin goes to (959, 519) - (259, 209) =
    // (700, 310).
    if (screen)
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->show();
    window->raise();
    window->activateWindow();
    return sharedGuide;
}

PermissionGuide* PermissionGuide::shared()
{
    return sharedGuide;
}

// build() has to fill m_rows before the first refresh(), which uses each row's widgets without a
// null check. The timer is only configured here; refresh() starts it.
PermissionGuide::PermissionGuide(Permissions& permissions, Workspace& workspace, std::function<void()> onQuit)
    : m_permissions(permissions)
    , m_workspace(workspace)
    , m_onQuit(std::move(onQuit))
{
    m_timer.setInterval(refreshIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &PermissionGuide::refresh);
    build();
}

PermissionGuide::~PermissionGuide()
{
    if (sharedGuide == this)
        sharedGuide = nullptr;
    // The dialog has no parent, so the guide owns it. The QPointer turns null if the dialog was
    // destroyed earlier, and deleting null does nothing.
    delete m_window;
}

void PermissionGuide::build()
{
    m_window
        = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    following(m_window.data(), &QDialog::setWindowTitle, "Quillmere 권한 설정", "Quillmere permissions");
    connect(m_window, &QDialog::finished, this, &PermissionGuide::windowWillClose);

    auto* content = new QVBoxLayout(m_window);
    content->setSpacing(12);
    content->setContentsMargins(20, 20, 20, 18);
    content->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* heading
        = following(new QLabel(m_window), &QLabel::setText, "처음 한 번만 권한을 켜 주세요", "Turn these on once");
    heading->setFont(toolbarFont(17, QFont::Bold));
    content->addWidget(heading);

    // Its words depend on the states: set by refresh.
    m_explanation = wrappingLabel({}, m_window);
    m_explanation->setFont(toolbarFont(13, QFont::Normal));
    setTextColor(m_explanation, secondaryColor(m_window));
    content->addWidget(m_explanation);

    auto* list = new QVBoxLayout;
    list->setSpacing(10);
    for (int index = 0; index < int(rowTexts.size()); ++index) {
        const RowText& made = rowTexts[index];
        auto* frame = new QFrame(m_window);
        frame->setObjectName("permissionRow");
        frame->setFixedWidth(lineWidth);
        QColor background = m_window->palette().color(QPalette::WindowText);
        background.setAlphaF(0.08);
        frame->setStyleSheet(QString("QFrame#permissionRow { background-color: %1; border-radius: 10px; }")
                                 .arg(background.name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(frame);
        row->setSpacing(10);
        row->setContentsMargins(12, 10, 12, 10);

        auto* symbol = new QLabel(frame);
        symbol->setFixedWidth(28);
        symbol->setAlignment(Qt::AlignCenter);
        symbol->setPixmap(SymbolIcons::pixmap(
            made.symbol, 18, m_window->palette().color(QPalette::Highlight), m_window->devicePixelRatioF()));
        row->addWidget(symbol, 0, Qt::AlignVCenter);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = following(new QLabel(frame), &QLabel::setText, made.koreanTitle, made.englishTitle);
        title->setFont(toolbarFont(13, QFont::Bold));
        auto* detail = following(new QLabel(frame), &QLabel::setText, made.koreanDetail, made.englishDetail);
        detail->setFont(toolbarFont(11.5, QFont::Normal));
        detail->setWordWrap(true);
        setTextColor(detail, secondaryColor(frame));
        auto* reason = new QLabel(frame);
        reason->setFont(toolbarFont(11.5, QFont::Normal));
        reason->setWordWrap(true);
        reason->hide();
        texts->addWidget(title);
        texts->addWidget(detail);
        texts->addWidget(reason);
        row->addLayout(texts, 1);

        auto* status = new QLabel(frame);
        status->setFont(toolbarFont(12, QFont::DemiBold));
        status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        status->setFixedWidth(70);
        row->addWidget(status, 0, Qt::AlignVCenter);

        auto* button = new QPushButton(text("켜기", "Turn on"), frame);
        button->setFixedWidth(84);
        button->setAutoDefault(false);
        button->setProperty("tag", index);
        connect(button, &QPushButton::clicked, this, [this, index] { turnOn(index); });
        row->addWidget(button, 0, Qt::AlignVCenter);

        list->addWidget(frame);
        m_rows[index] = Row { status, button, reason };
    }
    content->addLayout(list);

    m_advice = wrappingLabel({}, m_window);
    m_advice->setFont(toolbarFont(12, QFont::Normal));
    m_advice->hide();
    content->addWidget(m_advice);

    m_restartNote = following(wrappingLabel({}, m_window), &QLabel::setText,
        "화면 기록과 손쉬운 사용은 켠 뒤 Quillmere를 다시 시작해야 적용돼요.",
        "Screen Recording and Accessibility apply after restarting Quillmere.");
    m_restartNote->setFont(toolbarFont(11.5, QFont::Normal));
    setTextColor(m_restartNote, systemOrange);
    content->addWidget(m_restartNote);

    content->addStretch(1);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    m_dontShow = following(new QCheckBox(m_window), &QCheckBox::setText, "다시 보지 않기", "Don't show again");
    m_dontShow->setChecked(Defaults::boolean(dontShowKey).value_or(false));
    bar->addWidget(m_dontShow);
    bar->addStretch(1);
    m_restartButton
        = following(new QPushButton(m_window), &QPushButton::setText, "Quillmere 다시 시작", "Restart Quillmere");
    m_restartButton->setAutoDefault(false);
    // Room for the title where a fallback font (Hangul) measures wider than the style expects.
    m_restartButton->setMinimumWidth(m_restartButton->sizeHint().width() + 12);
    connect(m_restartButton, &QPushButton::clicked, this, &PermissionGuide::restartApp);
    bar->addWidget(m_restartButton);
    m_doneButton = following(new QPushButton(m_window), &QPushButton::setText, "완료", "Done");
    m_doneButton->setDefault(true);
    connect(m_doneButton, &QPushButton::clicked, this, &PermissionGuide::finish);
    bar->addWidget(m_doneButton);
    auto* barHolder = new QWidget(m_window);
    barHolder->setFixedWidth(lineWidth);
    barHolder->setLayout(bar);
    bar->setContentsMargins(0, 0, 0, 0);
    content->addWidget(barHolder);

    m_window->setFixedWidth(contentWidth);
    // The rows' states and the explanation are in words too; they are shown
    // once the guide refreshes.
    followLanguage(this, [this] {
        if (m_timer.isActive())
            refresh();
    });
}

void PermissionGuide::refresh()
{
    bool allOn = true;
    for (int index = 0; index < int(m_rows.size()); ++index) {
        const Row& row = m_rows[index];
        const Permission permission = order[index];
        const PermissionState state = m_permissions.state(permission);
        allOn = allOn && state.granted;
        if (state.granted) {
            row.status->setText(text("✓ 켜짐", "✓ On"));
            setTextColor(row.status, systemGreen);
            row.button->setEnabled(false);
            row.button->setText(text("완료", "Done"));
        } else {
            row.status->setText(text("꺼짐", "Off"));
            setTextColor(row.status, systemRed);
            row.button->setEnabled(true);
            row.button->setText(text("켜기", "Turn on"));
        }
        const QString reason = reasonText(permission, state.problem);
        row.reason->setText(reason);
        setTextColor(row.reason, state.granted ? systemOrange : systemRed);
        row.reason->setVisible(!reason.isEmpty());
        if (state.granted && index == m_adviceRow) {
            m_advice->hide();
            m_adviceRow = -1;
        }
    }
    // With everything on there is nothing to turn on and nothing to restart for.
    m_explanation->setText(allOn
            ? text("Quillmere가 화면을 저장하고, 단축키와 오른쪽 클릭을 받고, 녹화에 목소리를 넣는 데 필요한 권한이 "
                   "모두 켜져 있어요.",
                "Quillmere needs these to save the screen, receive shortcuts and right clicks, and record your voice. "
                "All of them are on.")
            : text("Quillmere가 화면을 저장하고, 단축키와 오른쪽 클릭을 받고, 녹화에 목소리를 넣으려면 아래 권한이 "
                   "필요해요. [켜기]를 누르면 해당 설정 화면이 열려요. 목록에 Quillmere가 보이면 스위치를 켜 주세요.",
                "Quillmere needs these to save the screen, receive shortcuts and right clicks, and record your voice. "
                "Click [Turn on] to open each setting, then switch Quillmere on."));
    m_restartNote->setVisible(!allOn);
    // A row's reason or the advice may need more room than the window's own height.
    m_window->setFixedHeight(std::max(contentHeight, m_window->layout()->sizeHint().height()));
    if (!m_timer.isActive())
        m_timer.start();
}

void PermissionGuide::turnOn(int tag)
{
    // A tag outside the table falls back to the microphone instead of reading past the array.
    const Permission permission = tag >= 0 && tag < int(order.size()) ? order[tag] : Permission::microphone;
    bool settingsOpened = false;
    switch (permission) {
    case Permission::screenCapture:
        // The request is made on the first click only, remembered across runs by the stored key;
        // the settings are opened on each click.
        if (!Defaults::boolean(askedScreenKey).value_or(false)) {
            Defaults::set(askedScreenKey, true);
            m_permissions.request(permission);
        }
        settingsOpened = m_permissions.openSettings(permission);
        break;
    case Permission::trustedInput:
        Defaults::set(askedAccessibilityKey, true);
        m_permissions.request(permission);
        settingsOpened = m_permissions.openSettings(permission);
        break;
    // Settings are opened only when the request answers false.
    case Permission::microphone:
        if (!m_permissions.request(permission))
            settingsOpened = m_permissions.openSettings(permission);
        break;
    }
    // Read after the request, so a permission granted at once gets no advice.
    const PermissionState state = m_permissions.state(permission);
    const QString advice = state.granted ? QString() : adviceText(permission, state.problem, settingsOpened);
    m_advice->setText(advice);
    m_advice->setVisible(!advice.isEmpty());
    // Looked up from the permission, not the tag, because of the fallback above: tag 7 becomes the
    // microphone and gives row 2.
    m_adviceRow = advice.isEmpty() ? -1 : int(std::find(order.begin(), order.end(), permission) - order.begin());
    // Must follow the advice changes: it resizes the window to hold the new text and can drop the
    // advice through m_adviceRow.
    refresh();
}

void PermissionGuide::restartApp()
{
    // Ends the program whether or not the helper could be started; the user
    // then starts it again by hand.
    m_workspace.restart({});
    // Calling an empty std::function throws, so a guide made without a callback skips this.
    if (m_onQuit)
        m_onQuit();
}

void PermissionGuide::finish()
{
    // accept() emits finished, which leads to windowWillClose(); no cleanup is needed here.
    m_window->accept();
}

void PermissionGuide::windowWillClose()
{
    // Stored however the window was closed, and an unticked box writes false, which undoes an
    // earlier choice.
    Defaults::set(dontShowKey, m_dontShow->isChecked());
    m_timer.stop();
    if (sharedGuide == this)
        sharedGuide = nullptr;
    // This runs inside the dialog's own signal, and the destructor deletes that dialog, so
    // deletion waits for the event loop. With the pointer already cleared, a show() in between
    // builds a new guide.
    deleteLater();
}
