/*
 * Gives the converter's input and output records their text forms and the constructors that build
 * them. Byte buffers print as decimal lists, for example "[80, 75]", so that equal records print
 * the same.
 */
#include "presentation/PresentationRecords.h"

#include "common/TextForm.h"

namespace qdf_conv {
namespace {

// An absent buffer prints as "null" and an empty one as "[]". Each byte prints as an unsigned
// decimal from 0 to 255.
std::string bytesText(const std::optional<Bytes>& bytes)
{
    if (!bytes) {
        return "null";
    }
    std::string text = "[";
    for (size_t i = 0; i < bytes->size(); ++i) {
        if (i) {
            text += ", ";
        }
        text += std::to_string((*bytes)[i]);
    }
    return text + "]";
}

} // namespace

PresentationParam PresentationParam::parseFromBytes(Bytes bytes)
{
    PresentationParam param;
    param.bytes = std::move(bytes);
    return param;
}

// Every field is printed, including the password. Optional fields print "null" when absent.
std::string PresentationParam::toString() const
{
    return TextForm("PresentationParam")
        .field("options", options)
        .field("filename", filename)
        .field("bytes", bytesText(bytes))
        .field("password", password)
        .str();
}

PresentationResult::PresentationResult(SkipList skipElems, Bytes presentationData)
    : m_skipElems(std::move(skipElems)), m_presentationData(std::move(presentationData))
{
}

// The presentation bytes are always present here. An empty buffer prints as "[]", not "null".
std::string PresentationResult::toString() const
{
    return TextForm("PresentationResult")
        .field("skipElems", m_skipElems)
        .field("presentationData", bytesText(m_presentationData))
        .str();
}

} // namespace qdf_conv
