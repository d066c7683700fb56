// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The global input hook on the X display the program runs on.

#include "platform/GlobalInput.h"

#include <memory>

// A connection of its own to the X server; null when it cannot connect.
[[nodiscard]] std::unique_ptr<GlobalInput> createX11GlobalInput();
