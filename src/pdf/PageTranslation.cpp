// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf/PageTranslation.h"

#include "formats/PdfDocument.h"
#include "formats/TextRecognition.h"
#include "pdf/PdfTextLayout.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"
#include "shell/Language.h"
#include "shell/Toast.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QThreadPool>

#include <algorithm>

namespace PageTranslation {

bool containsHangulSyllable(const QString& text)
{
    for (const char32_t c : text.toUcs4()) {
        if (c >= 0xAC00 && c <= 0xD7A3)
            return true;
    }
    return false;
}

QString firstCharacters(const QString& text, int count)
{
    // Cutting at grapheme boundaries keeps surrogate pairs and combining marks whole. Text that
    // runs out before the count comes back unchanged, and a count of 0 gives an empty string.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    while (characters < count && finder.toNextBoundary() >= 0)
        ++characters;
    return characters < count ? text : text.left(int(finder.position()));
}

QString sentPart(const QString& text, int count)
{
    const qsizetype end = firstCharacters(text, count).size();
    if (end >= text.size())
        return text;
    const auto lastBoundary = [&](QTextBoundaryFinder::BoundaryType type, bool wordEnds) {
        QTextBoundaryFinder finder(type, text);
        qsizetype last = 0;
        for (qsizetype at = finder.toNextBoundary(); at > 0 && at <= end; at = finder.toNextBoundary()) {
            if (!wordEnds || (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem))
                last = at;
        }
        return last;
    };
    qsizetype cut = lastBoundary(QTextBoundaryFinder::Sentence, false);
    if (cut < end / 2)
        cut = lastBoundary(QTextBoundaryFinder::Word, true);
    if (cut == 0)
        cut = end;
    QString part = text.left(cut);
    while (!part.isEmpty() && part.back().isSpace())
        part.chop(1);
    return part;
}

QUrl address(const QString& base, const QString& text)
{
    QUrl url(base);
    if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http") || url.host().isEmpty())
        return {};
    const QString target = containsHangulSyllable(text) ? "en" : "ko";
    const QByteArray query = "sl=auto&tl=" + target.toLatin1()
        + "&text=" + QUrl::toPercentEncoding(sentPart(text, maximumCharacters)) + "&op=translate";
    url.setPath("/");
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    url.setFragment({});
    return url;
}

QString base()
{
    const auto setting = Defaults::string(baseKey);
    return setting && !setting->trimmed().isEmpty() ? setting->trimmed() : defaultBase;
}

QString pageText(const PdfDocument& document, int page)
{
    const std::vector<PdfWord> words = document.words(page);
    return PdfTextLayout::text(words, PdfTextLayout::arrange(words)).trimmed();
}

Services systemServices()
{
    Services services;
    services.toast = [](const QString& text) { Toast::show(text); };
    services.open = [](const QUrl& url, std::function<void()> failed) { openWebPage(url, std::move(failed)); };
    services.copy = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    services.recognize = [](const QImage& image) {
        return TextRecognition::recognizeLines(image, { "ko-KR", "en-US" });
    };
    return services;
}

void translate(const PdfDocument& document, int page, QObject* context, const Services& services)
{
    if (page < 0 || page >= document.pageCount())
        return;
    const auto openFor = [services](const QString& text) {
        const QUrl url = address(base(), text);
        if (!url.isValid() || !services.open)
            return;
        const QString kept = sentPart(text, maximumCharacters) + "\n\n" + QString::fromLatin1(url.toEncoded());
        services.open(url, [services, kept] {
            if (services.copy)
                services.copy(kept);
            if (services.toast)
                services.toast(localized("브라우저를 열 수 없어요 · 글자와 주소를 클립보드에 복사했어요",
                    "No browser could be opened · the text and the address are on the clipboard"));
        });
    };
    const QString text = pageText(document, page);
    if (!text.isEmpty()) {
        openFor(text);
        return;
    }
    const QSizeF size = document.geometry(page).displaySize();
    if (size.isEmpty())
        return;
    const double scale = std::min(recognitionSize / size.width(), recognitionSize / size.height());
    const QImage image = document.render(page, scale);
    if (image.isNull())
        return;
    if (services.toast)
        services.toast(localized("페이지 글자를 읽는 중…", "Reading the page…"));
    QPointer<QObject> owner(context);
    QThreadPool::globalInstance()->start([image, services, owner, openFor] {
        const QStringList lines = services.recognize ? services.recognize(image) : QStringList();
        const QString joined = lines.join('\n');
        // The application outlives every window; the window itself may be
        // gone by the time the worker ends.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [owner, joined, services, openFor] {
                if (!owner)
                    return;
                if (!joined.trimmed().isEmpty())
                    openFor(joined);
                else if (services.toast)
                    services.toast(localized("읽을 글자가 없어요", "No text found"));
            },
            Qt::QueuedConnection);
    });
}

} // namespace PageTranslation
