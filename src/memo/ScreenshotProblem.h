// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why the last picture of the screen failed, where the desktop's screenshot service takes it
// (a Wayland session): the service refused, asked with a dialog, did not answer or is missing.

#include <QString>

// The reason in the current language, or empty where there is none to tell (the pictures do
// not come from such a service, or it gave its picture).
[[nodiscard]] QString screenshotServiceProblem();
