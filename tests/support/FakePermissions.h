// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Permissions whose states (and reasons) the test sets; a request grants when
// `grantOnRequest` holds.

#include "platform/Permissions.h"

#include <map>
#include <vector>

class FakePermissions final : public Permissions {
public:
    std::map<Permission, bool> states { { Permission::screenCapture, true }, { Permission::trustedInput, true },
        { Permission::microphone, true } };
    std::map<Permission, PermissionProblem> problems;
    bool grantOnRequest = false;
    bool hasSettings = true;
    std::vector<Permission> requests;
    std::vector<Permission> openedSettings;

    bool granted(Permission permission) override { return states[permission]; }
    PermissionState state(Permission permission) override
    {
        // A problem is reported independently of the grant; a permission without an entry has
        // none.
        const auto problem = problems.find(permission);
        return { states[permission], problem == problems.end() ? PermissionProblem::none : problem->second };
    }
    bool request(Permission permission) override
    {
        requests.push_back(permission);
        // Without the flag the state stays as it was, so an already granted permission still
        // answers true.
        if (grantOnRequest)
            states[permission] = true;
        return states[permission];
    }
    bool openSettings(Permission permission) override
    {
        openedSettings.push_back(permission);
        return hasSettings;
    }
};
