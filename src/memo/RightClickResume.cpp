// SPDX-License-Identifier: GPL-3.0-or-later
#include "memo/RightClickResume.h"

#include "platform/FloatingWindow.h"
#include "platform/KeyCodes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

// Shift, Control, Option and Command: the modifiers the combination looks at.
constexpr std::uint64_t combinationMask = 0x1E0000;
constexpr std::uint64_t controlAndOption = ModifierFlag::control | ModifierFlag::option;
constexpr std::uint64_t shiftOrCommand = ModifierFlag::shift | ModifierFlag::command;

// Six combinations result: Shift with each of the five shortcut keys, and Escape with no modifier.
// updateGrabs() and recheckGrabs() both ask for this same list, so a probe tests exactly what will
// be held later.
std::vector<KeyCombination> shortcutCombinations()
{
    std::vector<KeyCombination> combinations;
    for (const std::uint16_t key : RightClickResume::shortcutKeys)
        combinations.push_back({key, ModifierFlag::shift});
    combinations.push_back({KeyPosition::escape, 0});
    return combinations;
}

// The flag a modifier key itself stands for; 0 for every other key.
std::uint64_t modifierKeyFlag(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Shift:
        return ModifierFlag::shift;
    case Qt::Key_Control:
        return ModifierFlag::control;
    case Qt::Key_Alt:
        return ModifierFlag::option;
    // Meta and both Super keys share one flag, so whichever key code arrives, it counts as an
    // extra modifier that spoils the Ctrl+Alt combination.
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return ModifierFlag::command;
    default:
        return 0;
    }
}

} // namespace

const std::set<std::uint16_t> RightClickResume::shortcutKeys = { KeyPosition::s, KeyPosition::d, KeyPosition::z,
    KeyPosition::x, KeyPosition::c, KeyPosition::a, KeyPosition::l };

// Only marks that the desktop input is wanted; start() creates it. Until then m_input is null,
// just as it is when the other constructor is given nullptr.
RightClickResume::RightClickResume(QObject* parent)
    : RightClickResume(nullptr, parent)
{
    m_useDesktopInput = true;
}

RightClickResume::RightClickResume(std::unique_ptr<GlobalInput> input, QObject* parent)
    : QObject(parent)
    , m_input(std::move(input))
{
    m_upgradeTimer.setInterval(upgradeIntervalMs);
    connect(&m_upgradeTimer, &QTimer::timeout, this, &RightClickResume::pollForUpgrade);
}

RightClickResume::~RightClickResume()
{
    // The application object may already be gone at shutdown, so it is looked up again here.
    if (m_started && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void RightClickResume::setEnabled(bool enabled)
{
    m_enabled = enabled;
    updateGrabs();
}

void RightClickResume::setShortcutsEnabled(bool enabled)
{
    m_shortcutsEnabled = enabled;
    updateGrabs();
}

bool RightClickResume::ownPopupOpen()
{
    return QApplication::activePopupWidget() || QApplication::activeModalWidget()
        || FloatingWindow::keyTakingPopupShown();
}

void RightClickResume::popupsChanged()
{
    // Cleared before looking, so a show or hide that comes after this check can queue another one.
    m_popupCheckQueued = false;
    const bool open = ownPopupOpen();
    if (open == m_popupOpen)
        return;
    m_popupOpen = open;
    updateGrabs();
}

void RightClickResume::start()
{
    if (m_started)
        return;
    m_started = true;
    // The filter goes in whether or not an input exists, so shortcuts in the program's own windows
    // work without desktop input.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    if (m_useDesktopInput)
        m_input = GlobalInput::createForDesktop();
    if (m_input)
        m_observing = m_input->start([this](const GlobalInputEvent& event) { return handle(event); });
    // Must follow the assignment of m_observing: flags set before start() took no grabs, and this
    // call catches up on them.
    updateGrabs();
}

void RightClickResume::askPermission()
{
    m_upgradeTimer.start();
}

bool RightClickResume::canSwallow() const
{
    return m_observing && !m_rightButtonConflict && !m_keysConflict;
}

// Each grab is held exactly while its flag needs it.
void RightClickResume::updateGrabs()
{
    if (!m_observing)
        return;
    // The call also releases the grab when the flag is off. Its answer counts as a conflict only
    // if the grab was wanted; otherwise the result of the last real try stands.
    const bool rightButtonHeld = m_input->setRightButtonGrabbed(m_enabled);
    if (m_enabled)
        m_rightButtonConflict = !rightButtonHeld;
    const bool keysHeld
        = m_input->setGrabbedKeys(shortcutsLive() ? shortcutCombinations() : std::vector<KeyCombination> {});
    if (shortcutsLive())
        m_keysConflict = !keysHeld;
}

bool RightClickResume::recheckGrabs()
{
    if (!m_input)
        return false;
    // A start that failed earlier is tried again here, so the poll can also move from no
    // observation to full swallowing.
    if (!m_observing) {
        m_observing = m_input->start([this](const GlobalInputEvent& event) { return handle(event); });
        if (!m_observing)
            return false;
    }
    // A grab already held answers true at once; a free one is taken for the
    // moment of the check and released again when no flag needs it.
    m_rightButtonConflict = !m_input->setRightButtonGrabbed(true);
    if (!m_enabled)
        m_input->setRightButtonGrabbed(false);
    m_keysConflict = !m_input->setGrabbedKeys(shortcutCombinations());
    if (!shortcutsLive())
        m_input->setGrabbedKeys({});
    return canSwallow();
}

void RightClickResume::pollForUpgrade()
{
    // Without an input no later try could succeed, so the poll ends then too.
    if (!m_input || recheckGrabs())
        m_upgradeTimer.stop();
}

// Answers true to swallow the event. Only grabbed events can be swallowed; an ungrabbed right
// release still resumes the session, but also reaches the application under the mouse.
bool RightClickResume::handle(const GlobalInputEvent& event)
{
    switch (event.type) {
    case GlobalInputEvent::Type::rightButtonDown:
        if (!event.grabbed || !m_enabled)
            return false;
        m_pressed = true;
        return true;
    case GlobalInputEvent::Type::rightButtonUp:
        if (event.grabbed) {
            // A grabbed release counts only after a press that was swallowed here. Once that press
            // is taken, its release is taken as well, even if the hook was disabled in between, so
            // no application sees half a click.
            if (!m_pressed)
                return false;
            m_pressed = false;
        } else if (!m_enabled) {
            return false;
        }
        // One click gives one resume: the flag goes off and the grab is released before the
        // callback is queued, and setEnabled(true) is needed for the next.
        setEnabled(false);
        callResume();
        return event.grabbed;
    case GlobalInputEvent::Type::keyDown: {
        // Disarmed before any other test, so even a key that is not ours cancels the combination:
        // Ctrl+Alt+T, then releasing both modifiers, toggles nothing.
        m_comboArmed = false;
        if (!event.grabbed || !shortcutsLive() || !event.key)
            return false;
        const std::uint64_t flags = event.flags;
        const bool shift = flags & ModifierFlag::shift;
        const bool controlOrCommand = flags & (ModifierFlag::control | ModifierFlag::command);
        const bool option = flags & ModifierFlag::option;
        if (shift && !controlOrCommand) {
            // Auto-repeat is refused so that holding the key fires once.
            if (option || event.autoRepeat || !shortcutKeys.contains(*event.key))
                return false;
            callShortcut(*event.key);
            return true;
        }
        if (!shift && !controlOrCommand && !option && *event.key == KeyPosition::escape && !event.autoRepeat) {
            callShortcut(KeyPosition::escape);
            return true;
        }
        return false;
    }
    case GlobalInputEvent::Type::flagsChanged:
        flagsChanged(event.flags);
        return false;
    }
    return false;
}

// The counterpart of the key rules in handle() for the program's own windows, where no grab is
// involved. It asks ownPopupOpen() directly, since m_popupOpen is updated by a queued call and may
// lag behind.
bool RightClickResume::applicationKey(std::optional<std::uint16_t> key, std::uint64_t flags, bool autoRepeat)
{
    // With the desktop observed, its raw key presses already cancel the combination.
    if (!m_observing)
        m_comboArmed = false;
    if (!m_shortcutsEnabled || autoRepeat || !key || ownPopupOpen())
        return false;
    // Compared as a whole below, so an additional modifier within the mask rules the shortcut out:
    // Shift+S matches, Ctrl+Shift+S does not.
    const std::uint64_t relevant = flags & ModifierFlag::relevantMask;
    if (*key == KeyPosition::escape && relevant == 0) {
        callShortcut(KeyPosition::escape);
        return true;
    }
    if (relevant == ModifierFlag::shift && shortcutKeys.contains(*key)) {
        callShortcut(*key);
        return true;
    }
    return false;
}

// Fires on release, not on press. Ctrl down leaves it unarmed, Alt down makes both held and arms
// it, Ctrl up leaves only Alt and keeps it armed, and Alt up leaves neither and fires
// combinationCode. If Shift or Command joins in between, it is disarmed.
void RightClickResume::flagsChanged(std::uint64_t flags)
{
    const std::uint64_t held = flags & combinationMask;
    if (held == controlAndOption) {
        m_comboArmed = true;
        return;
    }
    if (!m_comboArmed)
        return;
    if (held & controlAndOption) {
        // One of the two was released first: still armed unless another modifier joined.
        if (held & shiftOrCommand)
            m_comboArmed = false;
        return;
    }
    // Disarmed before firing, so further modifier changes do not fire it again until both keys
    // have been held together once more.
    m_comboArmed = false;
    callShortcut(combinationCode);
}

// Keys going to the program's own windows. A key event passes the filter once
// for each object it is offered to, and every decision here gives the same
// answer each time, so nothing fires twice.
bool RightClickResume::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        // Which pop-ups are open is known once the show or hide has been handled.
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() && !m_popupCheckQueued) {
            // A burst of shows and hides shares one queued check.
            m_popupCheckQueued = true;
            QMetaObject::invokeMethod(this, &RightClickResume::popupsChanged, Qt::QueuedConnection);
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    const auto* keyEvent = static_cast<const QKeyEvent*>(event);
    // Lock keys change no flag the hook looks at, and are no key press either.
    if (keyEvent->key() == Qt::Key_CapsLock || keyEvent->key() == Qt::Key_NumLock)
        return false;
    const std::uint64_t modifierFlag = modifierKeyFlag(keyEvent->key());
    if (modifierFlag != 0) {
        // The desktop's raw events report modifier changes when they are observed.
        if (!m_observing) {
            std::uint64_t flags = KeyCodes::flagsFromQt(keyEvent->modifiers());
            // The key's own flag is set or cleared by hand, so flagsChanged() gets the state after
            // this event whether or not Qt's modifiers already include the key.
            flags = event->type() == QEvent::KeyPress ? flags | modifierFlag : flags & ~modifierFlag;
            flagsChanged(flags);
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    return applicationKey(KeyCodes::positionOf(*keyEvent), KeyCodes::flagsFromQt(keyEvent->modifiers()),
                          keyEvent->isAutoRepeat());
}

void RightClickResume::callResume()
{
    // Queued, so handle() can give its answer before the callback does any work. The callback is
    // copied now, so assigning onResume later does not affect a call already queued. With this
    // object as context, calls still pending when it is destroyed are dropped.
    QMetaObject::invokeMethod(
        this, [callback = onResume] {
            if (callback)
                callback();
        },
        Qt::QueuedConnection);
}

void RightClickResume::callShortcut(std::uint16_t keyCode)
{
    QMetaObject::invokeMethod(
        this, [callback = onShortcut, keyCode] {
            if (callback)
                callback(keyCode);
        },
        Qt::QueuedConnection);
}
