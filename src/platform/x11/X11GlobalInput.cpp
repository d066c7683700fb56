// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's input on X11, through a connection of our own so that our
// grabs and event selections never mix with Qt's.
//
// Grabs are passive grabs on the root window in synchronous mode: the grabbed
// press freezes its device until the handler has answered, then it is either
// swallowed (the device thaws and the event stays with us) or replayed to the
// window it was meant for. Observation uses XInput2 raw events on the root
// window, which every client selecting them receives, grabbed or not.

#include "platform/x11/X11GlobalInput.h"

#include "platform/KeyCodes.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>
#define XK_MISCELLANY
#include <X11/keysymdef.h>

#include <array>
#include <cstdlib>
#include <utility>

namespace {

constexpr std::uint8_t rightButton = 3;

template <typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> XcbReply<T> owned(T* reply) { return XcbReply<T>(reply, &std::free); }

class X11GlobalInput final : public GlobalInput {
public:
    explicit X11GlobalInput(xcb_connection_t* connection);
    ~X11GlobalInput() override;

    bool start(Handler handler) override;
    bool setRightButtonGrabbed(bool grabbed) override;
    bool setGrabbedKeys(const std::vector<KeyCombination>& keys) override;

private:
    void readEvents();
    void readQueuedEventsLater();
    void dispatch(const xcb_generic_event_t* event);
    void rawKey(xcb_keycode_t keycode, bool pressed, xcb_timestamp_t time);
    void grabbedKeyPress(const xcb_key_press_event_t* event);
    bool deliver(const GlobalInputEvent& event) const { return m_handler && m_handler(event); }
    [[nodiscard]] bool broken() const { return xcb_connection_has_error(m_connection) != 0; }

    void loadKeyboardMapping();
    void markModifierKeys(xcb_keysym_t symbol, std::uint64_t flag);
    void markLockKeys(xcb_keysym_t symbol);
    [[nodiscard]] std::uint64_t heldModifierFlags() const;
    [[nodiscard]] std::vector<xcb_keycode_t> keycodesAt(std::uint16_t position) const;
    [[nodiscard]] std::vector<std::uint16_t> lockVariants() const;
    void forEachKeyGrab(const std::vector<KeyCombination>& keys,
                        const std::function<void(xcb_keycode_t, std::uint16_t)>& action) const;
    void releaseKeys();

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    std::uint8_t m_xinputOpcode = 0;
    xcb_key_symbols_t* m_symbols = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    Handler m_handler;

    bool m_rightButtonGrabbed = false;
    std::vector<KeyCombination> m_grabbedKeys;
    std::uint16_t m_numLockMask = 0;

    // Physical key state from raw events. The keyboard's auto-repeat sends
    // core presses without raw ones, so a grabbed press is new only when it
    // carries the time of the key's last raw press (the server stamps both
    // copies of one press alike).
    std::array<bool, 256> m_down{};
    std::array<xcb_timestamp_t, 256> m_pressTime{};
    std::array<std::uint64_t, 256> m_modifierFlag{};
    // Caps Lock, Num Lock and Shift Lock: neither key presses nor changes of
    // a flag the hook looks at.
    std::array<bool, 256> m_lockKey{};
};

X11GlobalInput::X11GlobalInput(xcb_connection_t* connection)
    : m_connection(connection)
{
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    m_symbols = xcb_key_symbols_alloc(m_connection);
    loadKeyboardMapping();
}

X11GlobalInput::~X11GlobalInput()
{
    m_notifier.reset();
    xcb_key_symbols_free(m_symbols);
    xcb_disconnect(m_connection);
}

bool X11GlobalInput::start(Handler handler)
{
    if (m_notifier)
        return true;
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(m_connection, &xcb_input_id);
    if (!xinput || !xinput->present)
        return false;
    // From version 2.1 on, raw events reach us while another client holds a grab.
    auto version = owned(xcb_input_xi_query_version_reply(
        m_connection, xcb_input_xi_query_version(m_connection, 2, 2), nullptr));
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1))
        return false;
    m_xinputOpcode = xinput->major_opcode;

    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE
                    | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE};
    if (auto error = owned(xcb_request_check(
            m_connection, xcb_input_xi_select_events_checked(m_connection, m_root, 1, &selection.head))))
        return false;

    // Modifiers already held when we start count as held.
    if (auto keymap = owned(xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr))) {
        for (int keycode = 0; keycode < 256; ++keycode)
            m_down[keycode] = (keymap->keys[keycode / 8] >> (keycode % 8)) & 1;
    }

    m_handler = std::move(handler);
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readEvents(); });
    readQueuedEventsLater();
    return true;
}

bool X11GlobalInput::setRightButtonGrabbed(bool grabbed)
{
    if (broken()) {
        m_rightButtonGrabbed = false;
        return false;
    }
    if (grabbed == m_rightButtonGrabbed)
        return grabbed;
    if (!grabbed) {
        xcb_ungrab_button(m_connection, rightButton, m_root, XCB_MOD_MASK_ANY);
        xcb_flush(m_connection);
        m_rightButtonGrabbed = false;
        return false;
    }
    auto error = owned(xcb_request_check(
        m_connection,
        xcb_grab_button_checked(m_connection, 0, m_root, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                                XCB_GRAB_MODE_SYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, rightButton,
                                XCB_MOD_MASK_ANY)));
    readQueuedEventsLater();
    m_rightButtonGrabbed = !error;
    return m_rightButtonGrabbed;
}

bool X11GlobalInput::setGrabbedKeys(const std::vector<KeyCombination>& keys)
{
    if (broken()) {
        m_grabbedKeys.clear();
        return keys.empty();
    }
    if (keys == m_grabbedKeys)
        return true;
    releaseKeys();
    if (keys.empty())
        return true;

    std::vector<xcb_void_cookie_t> cookies;
    forEachKeyGrab(keys, [&](xcb_keycode_t keycode, std::uint16_t modifiers) {
        cookies.push_back(xcb_grab_key_checked(m_connection, 0, m_root, modifiers, keycode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_SYNC));
    });
    // Any failure (another program's grab answers BadAccess) leaves the keys to observation.
    bool conflict = false;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (auto error = owned(xcb_request_check(m_connection, cookie)))
            conflict = true;
    }
    readQueuedEventsLater();
    m_grabbedKeys = keys;
    if (conflict) {
        releaseKeys();
        return false;
    }
    return true;
}

void X11GlobalInput::releaseKeys()
{
    forEachKeyGrab(m_grabbedKeys, [&](xcb_keycode_t keycode, std::uint16_t modifiers) {
        xcb_ungrab_key(m_connection, keycode, m_root, modifiers);
    });
    xcb_flush(m_connection);
    m_grabbedKeys.clear();
}

void X11GlobalInput::forEachKeyGrab(const std::vector<KeyCombination>& keys,
                                    const std::function<void(xcb_keycode_t, std::uint16_t)>& action) const
{
    const auto modifiersOf = [](std::uint64_t flags) {
        std::uint16_t modifiers = 0;
        if (flags & ModifierFlag::shift)
            modifiers |= XCB_MOD_MASK_SHIFT;
        if (flags & ModifierFlag::control)
            modifiers |= XCB_MOD_MASK_CONTROL;
        if (flags & ModifierFlag::option)
            modifiers |= XCB_MOD_MASK_1;
        if (flags & ModifierFlag::command)
            modifiers |= XCB_MOD_MASK_4;
        return modifiers;
    };
    const std::vector<std::uint16_t> variants = lockVariants();
    for (const KeyCombination& combination : keys) {
        for (const xcb_keycode_t keycode : keycodesAt(combination.key)) {
            for (const std::uint16_t lock : variants)
                action(keycode, modifiersOf(combination.flags) | lock);
        }
    }
}

std::vector<std::uint16_t> X11GlobalInput::lockVariants() const
{
    std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (m_numLockMask != 0 && m_numLockMask != XCB_MOD_MASK_LOCK) {
        variants.push_back(m_numLockMask);
        variants.push_back(m_numLockMask | XCB_MOD_MASK_LOCK);
    }
    return variants;
}

std::vector<xcb_keycode_t> X11GlobalInput::keycodesAt(std::uint16_t position) const
{
    std::vector<xcb_keycode_t> keycodes;
    for (std::uint32_t keycode = 8; keycode < 256; ++keycode) {
        if (KeyCodes::positionFromX11(keycode) == position)
            keycodes.push_back(static_cast<xcb_keycode_t>(keycode));
    }
    return keycodes;
}

void X11GlobalInput::loadKeyboardMapping()
{
    m_modifierFlag.fill(0);
    m_lockKey.fill(false);
    markLockKeys(XK_Caps_Lock);
    markLockKeys(XK_Shift_Lock);
    markLockKeys(XK_Num_Lock);
    markModifierKeys(XK_Shift_L, ModifierFlag::shift);
    markModifierKeys(XK_Shift_R, ModifierFlag::shift);
    markModifierKeys(XK_Control_L, ModifierFlag::control);
    markModifierKeys(XK_Control_R, ModifierFlag::control);
    markModifierKeys(XK_Alt_L, ModifierFlag::option);
    markModifierKeys(XK_Alt_R, ModifierFlag::option);
    markModifierKeys(XK_Meta_L, ModifierFlag::option);
    markModifierKeys(XK_Meta_R, ModifierFlag::option);
    markModifierKeys(XK_Super_L, ModifierFlag::command);
    markModifierKeys(XK_Super_R, ModifierFlag::command);

    // Num Lock's modifier bit varies between keyboard setups.
    m_numLockMask = 0;
    auto mapping = owned(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!mapping)
        return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    auto numLock = owned(xcb_key_symbols_get_keycode(m_symbols, XK_Num_Lock));
    for (int modifier = 0; modifier < 8 && numLock; ++modifier) {
        for (int index = 0; index < perModifier; ++index) {
            const xcb_keycode_t code = codes[modifier * perModifier + index];
            for (const xcb_keycode_t* candidate = numLock.get(); code != 0 && *candidate != XCB_NO_SYMBOL; ++candidate) {
                if (*candidate == code)
                    m_numLockMask = static_cast<std::uint16_t>(1u << modifier);
            }
        }
    }
}

void X11GlobalInput::markModifierKeys(xcb_keysym_t symbol, std::uint64_t flag)
{
    auto keycodes = owned(xcb_key_symbols_get_keycode(m_symbols, symbol));
    for (const xcb_keycode_t* keycode = keycodes.get(); keycode && *keycode != XCB_NO_SYMBOL; ++keycode)
        m_modifierFlag[*keycode] = flag;
}

void X11GlobalInput::markLockKeys(xcb_keysym_t symbol)
{
    auto keycodes = owned(xcb_key_symbols_get_keycode(m_symbols, symbol));
    for (const xcb_keycode_t* keycode = keycodes.get(); keycode && *keycode != XCB_NO_SYMBOL; ++keycode)
        m_lockKey[*keycode] = true;
}

std::uint64_t X11GlobalInput::heldModifierFlags() const
{
    std::uint64_t flags = 0;
    for (int keycode = 0; keycode < 256; ++keycode) {
        if (m_down[keycode])
            flags |= m_modifierFlag[keycode];
    }
    return flags;
}

void X11GlobalInput::readEvents()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        dispatch(event);
        std::free(event);
    }
    // The server went away: its socket stays readable and has nothing more to say.
    if (broken() && m_notifier)
        m_notifier->setEnabled(false);
}

// A round trip can move events into xcb's queue without the socket becoming
// readable again, so look at the queue once control is back in the event loop.
void X11GlobalInput::readQueuedEventsLater()
{
    if (m_notifier)
        QMetaObject::invokeMethod(m_notifier.get(), [this] { readEvents(); }, Qt::QueuedConnection);
}

void X11GlobalInput::dispatch(const xcb_generic_event_t* event)
{
    switch (event->response_type & 0x7F) {
    case XCB_BUTTON_PRESS: {
        const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
        // While a right click is held, the grab brings every other button too.
        if (press->detail != rightButton)
            break;
        const bool swallow = deliver({GlobalInputEvent::Type::rightButtonDown, true, std::nullopt,
                                      KeyCodes::flagsFromX11State(press->state), false});
        xcb_allow_events(m_connection, swallow ? XCB_ALLOW_ASYNC_POINTER : XCB_ALLOW_REPLAY_POINTER, press->time);
        xcb_flush(m_connection);
        break;
    }
    case XCB_BUTTON_RELEASE: {
        const auto* release = reinterpret_cast<const xcb_button_release_event_t*>(event);
        if (release->detail != rightButton)
            break;
        deliver({GlobalInputEvent::Type::rightButtonUp, true, std::nullopt, KeyCodes::flagsFromX11State(release->state),
                 false});
        break;
    }
    case XCB_KEY_PRESS:
        grabbedKeyPress(reinterpret_cast<const xcb_key_press_event_t*>(event));
        break;
    case XCB_MAPPING_NOTIFY: {
        auto* notify = const_cast<xcb_mapping_notify_event_t*>(reinterpret_cast<const xcb_mapping_notify_event_t*>(event));
        // Num Lock may have moved to another modifier bit: let go of the keys
        // with the old lock variants and grab them again with the new ones.
        const std::vector<KeyCombination> keys = m_grabbedKeys;
        releaseKeys();
        xcb_refresh_keyboard_mapping(m_symbols, notify);
        loadKeyboardMapping();
        setGrabbedKeys(keys);
        break;
    }
    case XCB_GE_GENERIC: {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension != m_xinputOpcode)
            break;
        if (generic->event_type == XCB_INPUT_RAW_KEY_PRESS || generic->event_type == XCB_INPUT_RAW_KEY_RELEASE) {
            const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
            rawKey(static_cast<xcb_keycode_t>(raw->detail), generic->event_type == XCB_INPUT_RAW_KEY_PRESS, raw->time);
        } else if (generic->event_type == XCB_INPUT_RAW_BUTTON_RELEASE) {
            const auto* raw = reinterpret_cast<const xcb_input_raw_button_release_event_t*>(event);
            // While the button is grabbed, the grab's own events tell what happened.
            if (raw->detail == rightButton && !m_rightButtonGrabbed)
                deliver({GlobalInputEvent::Type::rightButtonUp, false, std::nullopt, heldModifierFlags(), false});
        }
        break;
    }
    default:
        break;
    }
}

void X11GlobalInput::rawKey(xcb_keycode_t keycode, bool pressed, xcb_timestamp_t time)
{
    const bool wasDown = std::exchange(m_down[keycode], pressed);
    if (m_modifierFlag[keycode] != 0) {
        if (wasDown != pressed)
            deliver({GlobalInputEvent::Type::flagsChanged, false, std::nullopt, heldModifierFlags(), false});
        return;
    }
    if (m_lockKey[keycode])
        return;
    if (pressed && !wasDown)
        m_pressTime[keycode] = time;
    if (pressed) {
        deliver({GlobalInputEvent::Type::keyDown, false, KeyCodes::positionFromX11(keycode), heldModifierFlags(),
                 wasDown});
    }
}

void X11GlobalInput::grabbedKeyPress(const xcb_key_press_event_t* event)
{
    const bool autoRepeat = event->time != m_pressTime[event->detail];
    const bool swallow = deliver({GlobalInputEvent::Type::keyDown, true, KeyCodes::positionFromX11(event->detail),
                                  KeyCodes::flagsFromX11State(event->state), autoRepeat});
    if (swallow) {
        // Hand the keyboard back at once: the key's release and any key typed
        // while it is held go where they would have gone.
        xcb_allow_events(m_connection, XCB_ALLOW_ASYNC_KEYBOARD, event->time);
        xcb_ungrab_keyboard(m_connection, event->time);
    } else {
        xcb_allow_events(m_connection, XCB_ALLOW_REPLAY_KEYBOARD, event->time);
    }
    xcb_flush(m_connection);
}

} // namespace

std::unique_ptr<GlobalInput> createX11GlobalInput()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::make_unique<X11GlobalInput>(connection);
}
