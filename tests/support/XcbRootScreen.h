// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The first screen of an X connection, for the harness's requests on the root window.

#include <xcb/xcb.h>

inline xcb_screen_t* rootScreen(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
}
