#pragma once
// What the toolbar needs of the screen recording, which lives in a folder
// above it; the recording controller implements it.

#include <QString>

#include <functional>
#include <optional>

class ToolbarRecording {
public:
    virtual ~ToolbarRecording() = default;

    [[nodiscard]] virtual bool isRecording() const = 0;
    [[nodiscard]] virtual bool isPaused() const = 0;
    // Asks for a video file and plays it.
    virtual void openVideo() = 0;
    // The toolbar's receiver of the running time: the text at every tick while
    // a recording exists, nothing once it ended.
    virtual void setOnTick(std::function<void(const std::optional<QString>&)> onTick) = 0;
};
