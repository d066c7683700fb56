// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the record decoder: never crashes, and accepts exactly
// what the rules accept. Run: page_record_fuzz <corpus folder>.

#include "RecordDecoderCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string problem =
        checkRecordDecoder(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
