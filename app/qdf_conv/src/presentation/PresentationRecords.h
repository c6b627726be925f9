#pragma once
// The records that go into and come out of the converter.
#include "presentation/library/pptxgenjs/PptxgenjsModel.h"
#include "qdf2/Qdf2Container.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qdf_conv {

// The input of every converter operation.
struct PresentationParam {
    std::optional<PresentationOption> options;   // document properties, handed to init
    std::optional<std::string> filename;         // carried only
    std::optional<Bytes> bytes;                  // the complete QDF2 file
    std::optional<std::string> password;         // carried only; the ZIP reader gets none

    // Only the bytes set.
    static PresentationParam parseFromBytes(Bytes bytes);
    // Every field absent.
    static PresentationParam convert() { return {}; }

    std::string toString() const;
    friend bool operator==(const PresentationParam&, const PresentationParam&) = default;
};

// The common result type of the converter operations.
class PresentationResultInterface {
public:
    virtual ~PresentationResultInterface() = default;
    virtual const SkipList& skipElems() const = 0;
    virtual const Bytes& presentationData() const = 0;
};

// The output of every converter operation.
class PresentationResult final : public PresentationResultInterface {
public:
    PresentationResult() = default;
    PresentationResult(SkipList skipElems, Bytes presentationData);

    // An empty map and no bytes.
    static PresentationResult init() { return {}; }
    // The skip map of a parsed file.
    static PresentationResult parse(SkipList skipElems) { return {std::move(skipElems), {}}; }
    // The PPTX file.
    static PresentationResult convert(Bytes presentationData) { return {{}, std::move(presentationData)}; }

    // Page file name -> XML texts of its elements that were left out.
    const SkipList& skipElems() const override { return m_skipElems; }
    const Bytes& presentationData() const override { return m_presentationData; }

    std::string toString() const;
    friend bool operator==(const PresentationResult& a, const PresentationResult& b)
    {
        return a.m_skipElems == b.m_skipElems && a.m_presentationData == b.m_presentationData;
    }

private:
    SkipList m_skipElems;
    Bytes m_presentationData;
};

} // namespace qdf_conv
