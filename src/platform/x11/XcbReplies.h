// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers of the floating windows' X code: lists of window ids and xcb replies freed
// when they go.

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using WindowIds = std::vector<quint32>;

inline bool contains(const WindowIds& windows, quint32 window)
{
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

template <typename Reply> using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> ReplyPointer<Reply> owned(Reply* reply)
{
    return ReplyPointer<Reply>(reply, &std::free);
}
