// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/MovieStreams.h"

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
}

namespace MovieStreams {

bool hasVideo(const QString& path)
{
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return false;
    bool video = false;
    for (unsigned index = 0; index < input->nb_streams; ++index) {
        const AVStream* stream = input->streams[index];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            video = true;
    }
    avformat_close_input(&input);
    return video;
}

} // namespace MovieStreams
