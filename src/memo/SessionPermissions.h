// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The permissions as the session sees them: screen capture and the microphone
// from the platform's checks, trusted input from the platform (is global input
// possible in this session at all) and then from the global hook, which holds
// the grabs. Everything that asks about a permission asks this one object, so
// a guide that says On and a right click that still reaches another program
// cannot disagree.

#include "platform/Permissions.h"

class RightClickResume;

class SessionPermissions final : public Permissions {
public:
    SessionPermissions(Permissions& platform, RightClickResume& hook);

    bool granted(Permission permission) override { return state(permission).granted; }
    PermissionState state(Permission permission) override;
    // Trusted input: starts the hook's poll, which takes the grabs as soon as
    // they are free, and checks again.
    bool request(Permission permission) override;
    bool openSettings(Permission permission) override;

private:
    Permissions& m_platform;
    RightClickResume& m_hook;
};
