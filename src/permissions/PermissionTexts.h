// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the guide says about a permission that is off, in the current language:
// the short reason under its row, and the advice after a "Turn on" that could
// not turn it on.

#include "platform/Permissions.h"

#include <QString>

// Empty for `none`.
[[nodiscard]] QString reasonText(Permission permission, PermissionProblem problem);
// `settingsOpened`: the desktop's own settings for it were just opened.
[[nodiscard]] QString adviceText(Permission permission, PermissionProblem problem, bool settingsOpened);
