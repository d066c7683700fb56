// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class Workspace;

// Opens a URL with the desktop's default handler (a web page in the browser, a
// settings address in the desktop's settings). A string that is not a valid
// URL with a scheme is ignored, and so is a failure to open it.
void openURL(const QString& text);
void openURL(const QString& text, Workspace& workspace);
