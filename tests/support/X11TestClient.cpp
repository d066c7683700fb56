// SPDX-License-Identifier: GPL-3.0-or-later
// x11-test-client: "another application" for X11 tests. Opens one plain xcb window and logs
// every button and key event it receives, so a test can prove what reached it.
//
//   x11-test-client --geometry WxH+X+Y --color #rrggbb --log FILE [--focus]
//
// The log starts with "ready <window id>" once the window is mapped, then one line per event:
// "ButtonPress <button> <x> <y>", "ButtonRelease ...", "KeyPress <keycode> <state>",
// "KeyRelease <keycode> <state>". Runs until killed. The window is override-redirect, so it
// sits exactly where asked with or without a window manager.

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Arguments {
    int width = 200, height = 200, x = 0, y = 0;
    unsigned red = 0x80, green = 0x80, blue = 0x80;
    const char* log = nullptr;
    bool focus = false;
};

// Each value is read from the next argument, which the extra ++i then skips. An option at the end
// without its value drops to the last branch and fails like an unknown one.
bool parse(int argc, char** argv, Arguments& arguments)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (name == "--focus") {
            arguments.focus = true;
        } else if (name == "--geometry" && value) {
            if (std::sscanf(value, "%dx%d+%d+%d", &arguments.width, &arguments.height, &arguments.x,
                            &arguments.y) != 4)
                return false;
            ++i;
        } else if (name == "--color" && value) {
            if (std::sscanf(value, "#%02x%02x%02x", &arguments.red, &arguments.green, &arguments.blue) != 3)
                return false;
            ++i;
        } else if (name == "--log" && value) {
            arguments.log = value;
            ++i;
        } else {
            return false;
        }
    }
    // X refuses a window with a zero width or height, so such a geometry is turned down here.
    return arguments.log && arguments.width > 0 && arguments.height > 0;
}

// The pixel value of a colour in a TrueColor visual of the screen's root depth.
uint32_t pixelOf(const xcb_screen_t* screen, const Arguments& arguments)
{
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t* visual = visuals.data;
            if (visual->visual_id != screen->root_visual)
                continue;
            // Scales 0..255 to the width of the mask and moves it into place. With mask 0xf800 the
            // shift is 11 and the maximum 31, so 128 becomes 128 * 31 / 255 = 15, then 0x7800. The
            // mask must not be 0, for which __builtin_ctz is undefined.
            const auto scale = [](unsigned value, uint32_t mask) {
                const int shift = __builtin_ctz(mask);
                const uint32_t maximum = mask >> shift;
                return (uint32_t(value * maximum / 255) << shift) & mask;
            };
            return scale(arguments.red, visual->red_mask) | scale(arguments.green, visual->green_mask) |
                   scale(arguments.blue, visual->blue_mask);
        }
    }
    return screen->white_pixel;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (!parse(argc, argv, arguments)) {
        std::fprintf(stderr, "usage: x11-test-client --geometry WxH+X+Y --color #rrggbb --log FILE [--focus]\n");
        return 2;
    }
    // Mode "w" empties a log left by an earlier run, so an old ready line cannot be taken for this
    // window's.
    FILE* log = std::fopen(arguments.log, "w");
    if (!log) {
        std::perror(arguments.log);
        return 1;
    }
    // A null name means the display in DISPLAY. xcb_connect returns an object even on failure, so
    // the error has to be asked for.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot connect to the X display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    // The values must stand in the order of their mask bits: background pixel, override-redirect,
    // event mask. StructureNotify brings the MapNotify that the loop needs.
    const uint32_t values[] = {
        pixelOf(screen, arguments), 1,
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_KEY_PRESS |
            XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(arguments.x),
                      int16_t(arguments.y), uint16_t(arguments.width), uint16_t(arguments.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const char title[] = "x11-test-client";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    xcb_map_window(connection, window);
    // xcb queues requests; without the flush the loop could wait for a MapNotify that the server
    // was never asked for.
    xcb_flush(connection);

    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        // The top bit marks events another client sent with SendEvent; dropping it logs them like
        // real ones.
        switch (event->response_type & 0x7f) {
        // The focus is set only now because X answers with a BadMatch error while the window is
        // not viewable.
        case XCB_MAP_NOTIFY:
            if (arguments.focus)
                xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
            xcb_clear_area(connection, 0, window, 0, 0, 0, 0);
            // The server handles requests in order, so this reply shows that the focus and clear
            // requests are done before the ready line is written.
            free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
            std::fprintf(log, "ready %u\n", window);
            break;
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto* button = reinterpret_cast<xcb_button_press_event_t*>(event);
            std::fprintf(log, "%s %u %d %d\n",
                         (event->response_type & 0x7f) == XCB_BUTTON_PRESS ? "ButtonPress" : "ButtonRelease",
                         button->detail, button->event_x, button->event_y);
            break;
        }
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            // `state` holds the modifiers from just before the event, so the first press of Shift
            // is logged without the Shift bit.
            const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            std::fprintf(log, "%s %u %u\n", (event->response_type & 0x7f) == XCB_KEY_PRESS ? "KeyPress" : "KeyRelease",
                         key->detail, key->state);
            break;
        }
        default:
            break;
        }
        // The log is read while this process runs, and a kill would lose lines still in the
        // buffer.
        std::fflush(log);
        free(event);
    }
    return 0;
}
