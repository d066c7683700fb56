#include "app/AppDelegate.h"

#include "platform/Defaults.h"
#include "platform/SymbolIcons.h"
#include "shell/Language.h"
#include "shell/Toast.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

constexpr int quitDelayWhileRecordingMs = 5000;
constexpr double trayIconSize = 22;

// Light glyph with a dark shadow, so it reads on light and dark panels alike.
QIcon trayIcon()
{
    QIcon icon;
    for (const double ratio : { 1.0, 2.0 }) {
        const QPixmap glyph = SymbolIcons::pixmap("pencil.and.outline", trayIconSize, QColor(245, 245, 245), ratio);
        const QPixmap shadow = SymbolIcons::pixmap("pencil.and.outline", trayIconSize, QColor(0, 0, 0, 170), ratio);
        if (glyph.isNull())
            continue;
        QPixmap image(glyph.size());
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.drawPixmap(QPointF(1, 1), shadow);
            painter.drawPixmap(QPointF(0, 0), glyph);
        }
        icon.addPixmap(image);
    }
    return icon;
}

} // namespace

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent)
    , onTerminate([] { QCoreApplication::quit(); })
    , m_menu(std::make_unique<QMenu>())
{
    connect(m_menu.get(), &QMenu::aboutToShow, this, &AppDelegate::rebuildMenu);
}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::sceneDetectionEnabled()
{
    return Defaults::boolean("scene.detect").value_or(true);
}

void AppDelegate::didFinishLaunching()
{
    m_statusItem = std::make_unique<QSystemTrayIcon>(trayIcon());
    m_statusItem->setToolTip("Quillmere");
    m_statusItem->setContextMenu(m_menu.get());
    // A left click opens the same menu, as a status item's click does.
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
    m_statusItem->show();

    const auto displaysChanged = [this] {
        QTimer::singleShot(0, this, [this] {
            if (actions.displaysChanged)
                actions.displaysChanged();
        });
    };
    connect(qApp, &QGuiApplication::screenAdded, this, displaysChanged);
    connect(qApp, &QGuiApplication::screenRemoved, this, displaysChanged);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, displaysChanged);
    const auto watch = [this, displaysChanged](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, displaysChanged);
        connect(screen, &QScreen::availableGeometryChanged, this, displaysChanged);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, watch);

    QTimer::singleShot(0, this, [this] {
        if (actions.startUsing)
            actions.startUsing();
    });
}

StatusMenuState AppDelegate::menuState() const
{
    StatusMenuState state {
        .korean = isKorean(),
        .memoActive = actions.memoActive && actions.memoActive(),
        .recording = actions.isRecording && actions.isRecording(),
        .sceneDetection = sceneDetectionEnabled(),
        .available = { MenuAction::sceneDetection, MenuAction::quit },
    };
    const std::pair<MenuAction, const std::function<void()>*> wired[] = {
        { MenuAction::showToolbar, &actions.startUsing },
        { MenuAction::toggleMemo, &actions.toggleMemo },
        { MenuAction::save, &actions.save },
        { MenuAction::stopRecording, &actions.stopRecording },
        { MenuAction::openPDF, &actions.openPDF },
        { MenuAction::images, &actions.showImages },
        { MenuAction::openVideo, &actions.openVideo },
        { MenuAction::permissions, &actions.showPermissions },
    };
    for (const auto& [action, function] : wired) {
        if (*function)
            state.available.insert(action);
    }
    // Pausing and resuming needs to know which of the two the session is in.
    if (!actions.memoActive)
        state.available.erase(MenuAction::toggleMemo);
    return state;
}

void AppDelegate::rebuildMenu()
{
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
        if (row.action != MenuAction::none) {
            const MenuAction action = row.action;
            connect(item, &QAction::triggered, this, [this, action] { run(action); });
        }
    }
}

void AppDelegate::run(MenuAction action)
{
    const auto call = [](const std::function<void()>& function) {
        if (function)
            function();
    };
    switch (action) {
    case MenuAction::none:
        break;
    case MenuAction::showToolbar:
        call(actions.startUsing);
        break;
    case MenuAction::toggleMemo:
        call(actions.startUsing);
        call(actions.toggleMemo);
        break;
    case MenuAction::save:
        call(actions.save);
        break;
    case MenuAction::stopRecording:
        call(actions.stopRecording);
        break;
    case MenuAction::openPDF:
        call(actions.openPDF);
        break;
    case MenuAction::images:
        call(actions.showImages);
        break;
    case MenuAction::openVideo:
        call(actions.openVideo);
        break;
    case MenuAction::sceneDetection:
        toggleSceneDetection();
        break;
    case MenuAction::permissions:
        call(actions.showPermissions);
        break;
    case MenuAction::quit:
        quit();
        break;
    }
}

void AppDelegate::reopen()
{
    if (actions.startUsing)
        actions.startUsing();
}

void AppDelegate::toggleSceneDetection()
{
    Defaults::set("scene.detect", !sceneDetectionEnabled());
    Toast::show(sceneDetectionEnabled() ? localized("화면 변화 감지 켜짐", "Scene detection on")
                                        : localized("화면 변화 감지 꺼짐", "Scene detection off"));
}

void AppDelegate::quit()
{
    const bool recording = actions.isRecording && actions.isRecording();
    if (!recording || !actions.stopRecording) {
        onTerminate();
        return;
    }
    if (m_quitting)
        return;
    m_quitting = true;
    actions.stopRecording();
    QTimer::singleShot(quitDelayWhileRecordingMs, Qt::PreciseTimer, this, [this] { onTerminate(); });
}
