// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A part recorder the test drives: it answers its start and ends its part
// when told, and writes the part's file as a real part would.

#include "recording/PartRecorder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <utility>

class FakeRecorder : public PartRecorder {
public:
    void start(const PartRequest& request, std::function<void(const std::optional<QString>&)> done) override
    {
        this->request = request;
        pendingStart = std::move(done);
    }
    void stop() override { ++stops; }

    // The start answers; success writes the part's file (through a symlink
    // planted there too, which the controller must never hand out).
    void answer(const std::optional<QString>& error = std::nullopt)
    {
        if (!error) {
            QFile file(request.file);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("part");
        }
        std::exchange(pendingStart, {})(error);
    }
    void finish(const std::optional<QString>& error = std::nullopt)
    {
        onFinish(error ? std::nullopt : std::optional(request.file), error);
    }
    // Writing fails (a full disk): the part ends with what was kept, or with
    // its file removed when `kept` is false.
    void failWriting(const QString& reason, bool kept)
    {
        onWriteFailure(reason);
        if (kept) {
            finish();
            return;
        }
        QFile::remove(request.file);
        finish(reason);
    }

    PartRequest request;
    std::function<void(const std::optional<QString>&)> pendingStart;
    int stops = 0;
};
