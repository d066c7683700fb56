// SPDX-License-Identifier: GPL-3.0-or-later
#include "memo/SessionPermissions.h"

#include "memo/RightClickResume.h"

SessionPermissions::SessionPermissions(Permissions& platform, RightClickResume& hook)
    : m_platform(platform)
    , m_hook(hook)
{
}

PermissionState SessionPermissions::state(Permission permission)
{
    const PermissionState platform = m_platform.state(permission);
    if (permission != Permission::trustedInput || !platform.granted)
        return platform;
    if (m_hook.recheckGrabs())
        return { true };
    // From here on the grabs are known to be missing, and the tests only pick the reason.
    if (!m_hook.observing())
        return { false, PermissionProblem::inputUnobservable };
    if (m_hook.rightButtonHeldElsewhere() && m_hook.keysHeldElsewhere())
        return { false, PermissionProblem::inputHeld };
    return { false,
        m_hook.rightButtonHeldElsewhere() ? PermissionProblem::rightButtonHeld : PermissionProblem::shortcutsHeld };
}

bool SessionPermissions::request(Permission permission)
{
    if (permission != Permission::trustedInput)
        return m_platform.request(permission);
    m_hook.askPermission();
    // Reads the state afresh, so false here can still become true once the poll gets its grabs.
    return granted(permission);
}

bool SessionPermissions::openSettings(Permission permission)
{
    return m_platform.openSettings(permission);
}
