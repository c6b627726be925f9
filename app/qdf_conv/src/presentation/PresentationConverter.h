#pragma once
// The converter: collects QDF2 files and turns all of them into one PPTX
// presentation. The operations complete before they return; a converter
// serves one caller at a time and never empties its list, so another
// presentation takes another converter (and with it another script context).
#include "common/ConcurrencyGauge.h"
#include "presentation/PresentationRecords.h"
#include "presentation/library/pptxgenjs/PptxgenjsLibrary.h"
#include "qdf2/Qdf2Container.h"

#include <memory>
#include <vector>

namespace qdf_conv {

class PresentationConverterInterface {
public:
    virtual ~PresentationConverterInterface() = default;
    virtual PresentationResult init(const PresentationParam& param) = 0;
    virtual PresentationResult parseQdf2FileFromBytes(const PresentationParam& param) = 0;
    virtual PresentationResult convert(const PresentationParam& param) = 0;
};

class PresentationConverter final : public PresentationConverterInterface {
public:
    explicit PresentationConverter(std::unique_ptr<PresentationLibraryInterface> library);

    // A PptxgenjsLibrary over a new script context.
    static std::unique_ptr<PresentationLibraryInterface> getLibrary();

    // Loads the generator scripts. A library failure is logged and thrown
    // as Qdf2Exception; anything else passes through.
    PresentationResult init(const PresentationParam& param) override;

    // Adds one QDF2 file (param.bytes, required: std::invalid_argument when
    // absent). Its pages must have the size of the first page added before.
    // Container failures are logged and rethrown as they are; the result
    // carries the file's skip map.
    PresentationResult parseQdf2FileFromBytes(const PresentationParam& param) override;

    // The PPTX file of every container added so far; the argument is not
    // read. Library failures are logged and thrown as Qdf2Exception.
    PresentationResult convert(const PresentationParam& param) override;

    const std::vector<Qdf2Container>& containers() const { return m_containers; }
    PresentationLibraryInterface& library() { return *m_library; }

private:
    std::unique_ptr<PresentationLibraryInterface> m_library;
    std::vector<Qdf2Container> m_containers;
};

// How many backgrounds are cut at once. Each cut holds its image's kept rows
// and its PNG while it works, so this bounds the memory of the cuts however
// many pages there are. workers 0 is the concurrency of the calling thread's
// task arena (the cores the process may use); the gauge, when given, counts
// the cuts under way.
struct BackgroundCutWorkers {
    size_t workers = 0;
    ConcurrencyGauge* gauge = nullptr;
};

// The background image (the first image whose id begins with "background")
// is cut to the screen here, once, and the cut kept in backgroundCuts for
// drawing. A page whose background does not decode or crop loses it to its
// skip list, with a warning, like a missing image, instead of failing the
// whole presentation later. A stored image that no page draws from once the
// cuts are made (it only ever served as a cut's source) keeps its name but
// not its bytes.
Qdf2Container skipUndecodableBackgrounds(const Qdf2Container& container, BackgroundCutWorkers workers = {});
Qdf2Container skipUndecodableBackgrounds(Qdf2Container&& container, BackgroundCutWorkers workers = {});

} // namespace qdf_conv
