#pragma once
// The three permissions the program depends on, as the X11 desktop grants them:
// screen capture (the X display can be read), trusted input (our grabs on the
// X server succeed) and the microphone (a sound server with an input source is
// reachable). None of them prompts; a request only checks again.

#include <QString>

enum class Permission { screenCapture, trustedInput, microphone };

class Permissions {
public:
    virtual ~Permissions() = default;

    [[nodiscard]] virtual bool granted(Permission permission) = 0;
    // Checks again; the answer is the new state.
    virtual bool request(Permission permission) = 0;
    // Opens the desktop's own settings for the permission (the sound settings
    // for the microphone); false when the desktop has none, and the caller
    // explains what to do instead.
    virtual bool openSettings(Permission permission) = 0;
};

// The checks against the running X server and sound server.
[[nodiscard]] Permissions& systemPermissions();
