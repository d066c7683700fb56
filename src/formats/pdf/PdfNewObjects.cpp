// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/pdf/PdfNewObjects.h"

#include <qpdf/Buffer.hh>

namespace PdfFiles {

NewObjects::NewObjects(QPDF& pdf, bool numberedHere, int highest)
    : m_pdf(pdf)
    , m_numberedHere(numberedHere)
    , m_next(highest + 1)
{
}

QPDFObjectHandle NewObjects::reserve()
{
    const QPDFObjGen og(m_next++, 0);
    m_pdf.replaceObject(og, QPDFObjectHandle::newNull());
    auto handle = m_pdf.getObject(og);
    m_made.push_back(handle);
    return handle;
}

QPDFObjectHandle NewObjects::indirect(QPDFObjectHandle direct)
{
    if (!m_numberedHere)
        return m_pdf.makeIndirectObject(direct);
    auto handle = reserve();
    m_pdf.replaceObject(handle.getObjGen(), direct);
    return m_pdf.getObject(handle.getObjGen());
}

QPDFObjectHandle NewObjects::stream(QPDFObjectHandle dictionary, const std::string& data)
{
    if (!m_numberedHere) {
        auto made = m_pdf.newStream(data);
        for (auto& [key, value] : dictionary.ditems())
            made.getDict().replaceKey(key, value);
        return made;
    }
    auto handle = indirect(dictionary);
    m_streams[handle.getObjGen()] = data;
    return handle;
}

const std::string* NewObjects::streamData(QPDFObjGen og) const
{
    auto found = m_streams.find(og);
    return found == m_streams.end() ? nullptr : &found->second;
}

QPDFObjectHandle NewObjects::copyForeign(QPDFObjectHandle foreign)
{
    return m_numberedHere ? copyInto(foreign) : m_pdf.copyForeignObject(foreign);
}

QPDFObjectHandle NewObjects::copyInto(QPDFObjectHandle foreign)
{
    if (!foreign.isIndirect())
        return copyContents(foreign);
    const QPDFObjGen og = foreign.getObjGen();
    if (auto known = m_copied.find(og); known != m_copied.end())
        return known->second;
    // Numbered before its contents are copied, so that a loop of references
    // ends at this copy.
    auto copy = reserve();
    m_copied[og] = copy;
    if (foreign.isStream()) {
        auto dictionary = QPDFObjectHandle::newDictionary();
        for (auto& [key, value] : foreign.getDict().ditems()) {
            if (key != "/Length") // the update writes the length itself
                dictionary.replaceKey(key, copyInto(value));
        }
        auto raw = foreign.getRawStreamData();
        m_streams[copy.getObjGen()] = std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        m_pdf.replaceObject(copy.getObjGen(), dictionary);
    } else {
        m_pdf.replaceObject(copy.getObjGen(), copyContents(foreign));
    }
    return m_pdf.getObject(copy.getObjGen());
}

QPDFObjectHandle NewObjects::copyContents(QPDFObjectHandle foreign)
{
    if (foreign.isDictionary()) {
        auto copy = QPDFObjectHandle::newDictionary();
        for (auto& [key, value] : foreign.ditems())
            copy.replaceKey(key, copyInto(value));
        return copy;
    }
    if (foreign.isArray()) {
        auto copy = QPDFObjectHandle::newArray();
        for (auto& item : foreign.aitems())
            copy.appendItem(copyInto(item));
        return copy;
    }
    // A number, name, string, boolean or null, made afresh so that it
    // belongs to no other file.
    return QPDFObjectHandle::parse(foreign.unparseResolved());
}

} // namespace PdfFiles
