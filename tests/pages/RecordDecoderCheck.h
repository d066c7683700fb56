// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The record rules written out a second time, as a table, to judge the decoder
// by: used by the corpus test and the libFuzzer target.

#include <QByteArray>

#include <string>

// True when the text is a page record by the rules of the format.
[[nodiscard]] bool followsRecordRules(const QByteArray& json);

// Empty when the decoder agrees with the rules on this input and what it
// accepts survives a round trip; otherwise what went wrong.
[[nodiscard]] std::string checkRecordDecoder(const QByteArray& json);
