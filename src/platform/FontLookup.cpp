// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FontLookup.h"

#include <fontconfig/fontconfig.h>

#include <QHash>

namespace FontLookup {

std::optional<FontFace> byPostScriptName(const QString& postScriptName)
{
    // Fonts are not installed while the program runs often enough to matter;
    // the cache keeps text layout off fontconfig's list walk.
    static QHash<QString, std::optional<FontFace>> cache;
    if (auto it = cache.constFind(postScriptName); it != cache.constEnd())
        return *it;

    std::optional<FontFace> found;
    const QByteArray name = postScriptName.toUtf8();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.constData()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, nullptr);
    if (FcFontSet* fonts = FcFontList(nullptr, pattern, objects)) {
        if (fonts->nfont > 0) {
            // These pointers lead into memory the font set owns, so both strings are copied into
            // QStrings before the set is destroyed. A face without a family counts as not found; a
            // missing style stays empty.
            FcChar8* family = nullptr;
            FcChar8* style = nullptr;
            FcPatternGetString(fonts->fonts[0], FC_FAMILY, 0, &family);
            FcPatternGetString(fonts->fonts[0], FC_STYLE, 0, &style);
            if (family) {
                found = FontFace{QString::fromUtf8(reinterpret_cast<const char*>(family)),
                                 style ? QString::fromUtf8(reinterpret_cast<const char*>(style)) : QString()};
            }
        }
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    cache.insert(postScriptName, found);
    return found;
}

} // namespace FontLookup
