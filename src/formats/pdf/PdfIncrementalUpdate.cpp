// SPDX-License-Identifier: GPL-3.0-or-later
// The incremental update after a PDF file's original bytes, and the whole rewrite.

#include "formats/pdf/PdfIncrementalUpdate.h"

#include <qpdf/QPDFWriter.hh>

#include <QByteArray>
#include <QList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace PdfFiles {
namespace {

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

std::string serialize(const Written& written, const NewObjects& made)
{
    const auto& [og, original] = written;
    QPDFObjectHandle object = original;
    std::string out = std::to_string(og.getObj()) + " " + std::to_string(og.getGen()) + " obj\n";
    if (const std::string* data = made.streamData(og)) {
        auto dict = object;
        dict.replaceKey("/Length", QPDFObjectHandle::newInteger(qint64(data->size())));
        out += dict.unparseResolved() + "\nstream\n" + *data + "\nendstream";
    } else if (object.isStream()) {
        auto raw = object.getRawStreamData();
        auto dict = object.getDict();
        dict.replaceKey("/Length", QPDFObjectHandle::newInteger(qint64(raw->getSize())));
        out += dict.unparse() + "\nstream\n";
        out.append(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        out += "\nendstream";
    } else {
        out += object.unparseResolved();
    }
    out += "\nendobj\n";
    return out;
}

} // namespace

std::optional<LastXref> lastXref(int fd)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    const qint64 size = info.st_size;
    const qint64 tailStart = std::max<qint64>(0, size - 2048);
    QByteArray tail(int(size - tailStart), Qt::Uninitialized);
    if (::pread(fd, tail.data(), size_t(tail.size()), tailStart) != tail.size())
        return std::nullopt;
    const int at = tail.lastIndexOf("startxref");
    if (at < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 offset = tail.mid(at + 9).trimmed().split('\n').first().split('\r').first().trimmed().toLongLong(&ok);
    if (!ok || offset <= 0 || offset >= size)
        return std::nullopt;
    char head[256] = {};
    const ssize_t n = ::pread(fd, head, sizeof head - 1, offset);
    if (n <= 0)
        return std::nullopt;
    const QByteArray section = QByteArray(head, int(n)).trimmed();
    if (section.startsWith("xref"))
        return LastXref { offset, false };
    static const QByteArray objectStart = "obj";
    const int obj = section.indexOf(objectStart);
    if (obj > 0 && obj < 24 && section.contains("/XRef"))
        return LastXref { offset, true };
    return std::nullopt;
}

bool copyOriginal(int from, int to, qint64 size)
{
    off_t in = 0;
    while (in < size) {
        const ssize_t n = ::copy_file_range(from, &in, to, nullptr, size_t(size - in), 0);
        if (n > 0)
            continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            break; // fall back to plain reads below
        return false;
    }
    std::vector<char> chunk(1 << 20);
    while (in < size) {
        const ssize_t n = ::pread(from, chunk.data(), std::min<size_t>(chunk.size(), size_t(size - in)), in);
        if (n <= 0 || !writeAll(to, chunk.data(), size_t(n)))
            return false;
        in += n;
    }
    return true;
}

// The update after the original bytes: the objects, then the cross-reference
// section pointing back at the original's last one.
bool appendUpdate(QPDF& pdf, int output, qint64 base, const LastXref& previous, const std::vector<Written>& objects,
    const NewObjects& made)
{
    std::string update = "\n";
    std::vector<std::pair<int, qint64>> offsets;
    int highest = 0;
    for (const auto& object : objects) {
        offsets.emplace_back(object.first.getObj(), base + qint64(update.size()));
        highest = std::max(highest, object.first.getObj());
        update += serialize(object, made);
    }
    auto trailer = pdf.getTrailer();
    int size = trailer.getKey("/Size").isInteger() ? int(trailer.getKey("/Size").getIntValue()) : 0;
    std::string common = " /Root " + trailer.getKey("/Root").unparse();
    if (trailer.hasKey("/Info"))
        common += " /Info " + trailer.getKey("/Info").unparse();
    if (trailer.getKey("/ID").isArray())
        common += " /ID " + trailer.getKey("/ID").unparseResolved();
    common += " /Prev " + std::to_string(previous.offset);

    const qint64 xrefOffset = base + qint64(update.size());
    if (!previous.stream) {
        size = std::max(size, highest + 1);
        std::sort(offsets.begin(), offsets.end());
        update += "xref\n";
        for (size_t i = 0; i < offsets.size();) {
            size_t j = i;
            while (j + 1 < offsets.size() && offsets[j + 1].first == offsets[j].first + 1)
                ++j;
            update += std::to_string(offsets[i].first) + " " + std::to_string(j - i + 1) + "\n";
            for (size_t k = i; k <= j; ++k) {
                char line[32];
                std::snprintf(line, sizeof line, "%010lld 00000 n\r\n", static_cast<long long>(offsets[k].second));
                update += line;
            }
            i = j + 1;
        }
        update += "trailer\n<< /Size " + std::to_string(size) + common + " >>\n";
    } else {
        const int self = std::max(highest, size - 1) + 1;
        offsets.emplace_back(self, xrefOffset);
        size = self + 1;
        std::sort(offsets.begin(), offsets.end());
        std::string rows, index;
        for (const auto& [object, offset] : offsets) {
            index += std::to_string(object) + " 1 ";
            rows += char(1);
            for (int shift = 32; shift >= 0; shift -= 8)
                rows += char((quint64(offset) >> shift) & 0xff);
            rows += char(0);
            rows += char(0);
        }
        update += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) + " /W [1 5 2] /Index ["
            + index + "] /Length " + std::to_string(rows.size()) + common + " >>\nstream\n" + rows
            + "\nendstream\nendobj\n";
    }
    update += "startxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
    return writeAll(output, update.data(), update.size());
}

bool rewriteWhole(QPDF& pdf, int output)
{
    FILE* file = ::fdopen(::dup(output), "wb");
    if (!file)
        return false;
    QPDFWriter writer(pdf, "saved", file, true);
    writer.setPreserveEncryption(true);
    writer.write();
    return true;
}

int originalHighestObject(QPDF& pdf)
{
    int highest = 0;
    for (const auto& [og, entry] : pdf.getXRefTable())
        highest = std::max(highest, og.getObj());
    auto size = pdf.getTrailer().getKey("/Size");
    if (size.isInteger())
        highest = std::max(highest, int(size.getIntValue()) - 1);
    return highest;
}

} // namespace PdfFiles
