// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppDelegate.h"

#include "capture/AreaCapture.h"
#include "library/ImagesWindowController.h"
#include "memo/MemoMessages.h"
#include "memo/OverlayWindow.h"
#include "memo/RightClickResume.h"
#include "pages/PageStore.h"
#include "pdf/PDFWindowController.h"
#include "permissions/PermissionGuide.h"
#include "platform/Autostart.h"
#include "platform/FloatingWindow.h"
#include "platform/PlatformLoader.h"
#include "platform/SymbolIcons.h"
#include "platform/Workspace.h"
#include "player/OpenVideo.h"
#include "shell/Language.h"
#include "shell/Toast.h"
#include "toolbar/ToolbarPanel.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace {

constexpr double trayIconSize = 22;

// Light glyph with a dark shadow, so it reads on light and dark panels alike.
QIcon trayIcon()
{
    QIcon icon;
    for (const double ratio : { 1.0, 2.0 }) {
        const QPixmap glyph = SymbolIcons::pixmap("pencil.and.outline", trayIconSize, QColor(245, 245, 245), ratio);
        const QPixmap shadow = SymbolIcons::pixmap("pencil.and.outline", trayIconSize, QColor(0, 0, 0, 170), ratio);
        // A ratio without a glyph is left out; if both fail, the caller gets an empty icon.
        if (glyph.isNull())
            continue;
        QPixmap image(glyph.size());
        // Must be set before painting. The painter then works in logical units, so the shadow's
        // offset of 1 is one device pixel at ratio 1.0 and two at 2.0.
        image.setDevicePixelRatio(ratio);
        // A new pixmap's contents are undefined until filled, and the glyphs cover only part of
        // it.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the icon takes the pixmap.
            QPainter painter(&image);
            painter.drawPixmap(QPointF(1, 1), shadow);
            painter.drawPixmap(QPointF(0, 0), glyph);
        }
        icon.addPixmap(image);
    }
    return icon;
}

// Quitting while recording lives at least this long after the request.
constexpr int quitDelayWhileRecordingMs = 5000;

} // namespace

AppDelegate::AppDelegate(
    Permissions& permissions, MemoMessages& messages, QObject* parent, RecordingController::Services recording)
    : QObject(parent)
    , onTerminate([] { QCoreApplication::quit(); })
    , m_workspace(systemWorkspace())
    , m_messages(messages)
    , m_memo(permissions, messages)
    , m_recording(m_memo, permissions, messages, systemWorkspace(), std::move(recording))
    , m_scene(permissions)
    , m_menu(std::make_unique<QMenu>())
{
    connect(m_menu.get(), &QMenu::aboutToShow, this, &AppDelegate::rebuildMenu);
    PDFWindowController::serve(m_memo);
    m_recording.onOpenVideo = [] { openVideo(); };
    m_memo.showPermissionGuide = [this] { showPermissionGuide(true); };
    m_memo.lastPictureOf = [this](const ScreenInfo& screen) -> std::optional<QImage> {
        if (m_scene.watchedScreen() && m_scene.watchedScreen()->id == screen.id)
            return m_scene.lastStable();
        return std::nullopt;
    };
}

// The guide reads the memo controller's permissions: it goes with them.
AppDelegate::~AppDelegate()
{
    // A destructor's body runs before the members are destroyed, so m_memo still exists while the
    // guide is torn down.
    delete PermissionGuide::shared();
}

void AppDelegate::didFinishLaunching()
{
    // By name where the icon is installed, so a panel draws it at its own size and scale.
    m_statusItem = std::make_unique<QSystemTrayIcon>(QIcon::fromTheme(QUILLMERE_APP_ID "-tray", trayIcon()));
    m_statusItem->setToolTip("Quillmere");
    m_statusItem->setContextMenu(m_menu.get());
    // A left click opens the same menu, as a status item's click does.
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
    m_statusItem->show();

    m_memo.onChange = [self = QPointer(this)] {
        if (self && self->m_toolbar)
            self->m_toolbar->refresh();
    };

    const auto changed = [this] { QTimer::singleShot(0, this, &AppDelegate::displaysChanged); };
    connect(qApp, &QGuiApplication::screenAdded, this, changed);
    connect(qApp, &QGuiApplication::screenRemoved, this, changed);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, changed);
    const auto watch = [this, changed](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, changed);
        connect(screen, &QScreen::availableGeometryChanged, this, changed);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, watch);

    // startUsing refreshes the toolbar it shows.
    QTimer::singleShot(0, this, &AppDelegate::startUsing);
}

void AppDelegate::recoverLeftovers()
{
    PageStore::removeLeftovers();
    m_recording.recoverUnfinished();
}

void AppDelegate::startUsing()
{
    if (!m_toolbar) {
        m_toolbar = std::make_unique<ToolbarPanel>(m_memo, &m_recording);
        m_toolbar->onQuit = [this] { quit(); };
        // Where no tray host runs, the start button's right click opens the tray menu.
        m_toolbar->onStartRightClick = [this](QPoint at) {
            if (!QSystemTrayIcon::isSystemTrayAvailable())
                m_menu->popup(at);
        };
        m_memo.rightClick().onResume = [self = QPointer(this)] {
            if (self && self->m_memo.pausedSession() && !self->m_memo.active())
                self->m_memo.setActive(true);
        };
        m_memo.rightClick().start();
        m_toolbar->onOpenPdf = [] { PDFWindowController::choose(); };
        m_toolbar->onOpenImages = [this] { openImages(); };
        m_toolbar->onCaptureArea = [this] { AreaCapture::captureArea(m_toolbar.get(), m_memo); };
        m_scene.setMemo(&m_memo);
        // It looks only where samples show every program's windows (in a Wayland session once
        // screen sharing was allowed), which may come later: the watcher asks at each tick.
        m_scene.start();
        m_memo.rebuildOverlays();
    }
    for (const auto& overlay : m_memo.overlays())
        FloatingWindow::orderFront(overlay.get());
    m_toolbar->refresh();
    if (!m_shownPermissionGuide) {
        m_shownPermissionGuide = true;
        QTimer::singleShot(permissionGuideDelayMs, this, [this] { showPermissionGuide(false); });
    }
    m_toolbar->orderFront();
}

void AppDelegate::displaysChanged()
{
    // While the toolbar is hidden (or was never made) display changes are ignored.
    if (m_toolbar && m_toolbar->isVisible())
        m_memo.rebuildOverlays();
}

// Takes a fresh snapshot for one filling of the menu. The available list matches the cases in run,
// so a new action needs an entry in both.
StatusMenuState AppDelegate::menuState() const
{
    return StatusMenuState {
        .korean = isKorean(),
        .memoActive = m_memo.active(),
        .recording = m_recording.isRecording(),
        .sceneDetection = SceneWatcher::enabled(),
        .startAtLogin = Autostart::enabled(),
        .available = { MenuAction::showToolbar, MenuAction::toggleMemo, MenuAction::save, MenuAction::sceneDetection,
            MenuAction::openPDF, MenuAction::images, MenuAction::permissions, MenuAction::startAtLogin,
            MenuAction::quit, MenuAction::stopRecording, MenuAction::openVideo },
    };
}

void AppDelegate::rebuildMenu()
{
    // Clearing also deletes the actions the menu owns, and their connections go with them, so
    // handlers do not pile up from one opening to the next.
    m_menu->clear();
    for (const MenuRow& row : statusMenuRows(menuState())) {
        if (row.separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction* item = m_menu->addAction(row.title);
        item->setEnabled(row.enabled);
        item->setCheckable(row.checkable);
        item->setChecked(row.checked);
        item->setShortcut(row.shortcut);
        item->setShortcutVisibleInContextMenu(!row.shortcut.isEmpty());
        item->setData(int(row.action));
        // Rows without an action stay unconnected.
        if (row.action != MenuAction::none) {
            const MenuAction action = row.action;
            connect(item, &QAction::triggered, this, [this, action] { run(action); });
        }
    }
}

void AppDelegate::run(MenuAction action)
{
    switch (action) {
    case MenuAction::showToolbar:
        startUsing();
        break;
    case MenuAction::toggleMemo:
        toggleMemo();
        break;
    case MenuAction::save:
        m_memo.save(nullptr, true, false, {});
        break;
    case MenuAction::sceneDetection:
        toggleSceneDetection();
        break;
    case MenuAction::openPDF:
        m_memo.setActive(false);
        PDFWindowController::choose();
        break;
    case MenuAction::permissions:
        showPermissionGuide(true);
        break;
    case MenuAction::startAtLogin:
        toggleStartAtLogin();
        break;
    case MenuAction::stopRecording:
        m_recording.stop();
        break;
    case MenuAction::openVideo:
        m_recording.openVideo();
        break;
    case MenuAction::images:
        openImages();
        break;
    case MenuAction::quit:
        quit();
        break;
    default:
        // Rows of windows this build does not have are shown disabled.
        break;
    }
}

void AppDelegate::openImages()
{
    // The overlays would cover the window and take its clicks.
    if (m_memo.active())
        m_memo.setActive(false);
    ImagesWindowController::show();
}

void AppDelegate::toggleMemo()
{
    // Comes first because its first call builds the overlays, which must be there before the memo
    // is switched on.
    startUsing();
    if (m_memo.active())
        m_memo.pause();
    else
        m_memo.setActive(true);
}

void AppDelegate::toggleSceneDetection()
{
    SceneWatcher::setEnabled(!SceneWatcher::enabled());
    // Reads the setting back instead of assuming the flip worked, so the message shows the state
    // now in force.
    Toast::show(SceneWatcher::enabled() ? localized("화면 변화 감지 켜짐", "Scene detection on")
                                        : localized("화면 변화 감지 꺼짐", "Scene detection off"));
}

void AppDelegate::showPermissionGuide(bool force)
{
    const PermissionGuide* guide
        = PermissionGuide::show(force, m_memo.permissions(), m_workspace, [self = QPointer(this)] {
              if (self)
                  self->quit();
          });
    // Overlays taking the mouse would cover the guide.
    if (guide && m_memo.active())
        m_memo.setActive(false);
}

void AppDelegate::toggleStartAtLogin()
{
    // Holds the wanted state, which also picks the failure message. Success shows no toast; the
    // tick follows when the menu is next filled.
    const bool on = !Autostart::enabled();
    if (!Autostart::setEnabled(on, QCoreApplication::applicationFilePath())) {
        Toast::show(on
                ? localized("로그인할 때 시작하도록 설정하지 못했어요", "Could not set Quillmere to start at login")
                : localized("로그인할 때 시작을 끄지 못했어요", "Could not stop Quillmere starting at login"));
    }
}

void AppDelegate::quit(
    std::function<void(const QString& unsaved, const std::optional<RecordingOutcome>& recording)> saved)
{
    // A recording is stopped and the process ends once its parts are joined
    // and the user was told, but not before 5 s have passed; notes on screen
    // are saved as pages first, as pausing does.
    // A recording stopped a moment ago may still be joining: that is waited for too.
    const bool recording = m_recording.isRecording() || m_recording.finishing();
    // `saved` hears once both the notes and the recording are done with.
    struct Ends {
        std::optional<QString> unsaved;
        std::optional<RecordingOutcome> video;
        std::function<void(const QString&, const std::optional<RecordingOutcome>&)> saved;
    };
    const auto ends = std::make_shared<Ends>(Ends { {}, {}, std::move(saved) });
    const auto tell = [ends, recording] {
        if (ends->saved && ends->unsaved && (!recording || ends->video))
            std::exchange(ends->saved, {})(*ends->unsaved, ends->video);
    };
    if (recording) {
        m_recording.stop([ends, tell](const RecordingOutcome& outcome) {
            ends->video = outcome;
            tell();
        });
        m_messages.showToast(localized("녹화를 저장하고 있어요…", "Saving the recording…"));
    }
    QElapsedTimer asked;
    asked.start();
    m_memo.saveBeforeQuit([self = QPointer(this), recording, ends, tell, asked](const QString& unsaved) {
        ends->unsaved = unsaved;
        tell();
        if (!self || !self->onTerminate)
            return;
        if (!recording) {
            self->onTerminate();
            return;
        }
        self->m_recording.whenFinished([self, asked] {
            const qint64 left = std::max<qint64>(0, quitDelayWhileRecordingMs - asked.elapsed());
            // Precise: a coarse timer may end the process up to a quarter second early.
            QTimer::singleShot(std::chrono::milliseconds(left), Qt::PreciseTimer, self, [self] {
                if (self && self->onTerminate)
                    self->onTerminate();
            });
        });
    });
}
