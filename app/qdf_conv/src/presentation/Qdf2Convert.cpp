#include "presentation/Qdf2Convert.h"

#include "common/Log.h"

namespace qdf_conv {

std::unique_ptr<PresentationConverter> Qdf2Convert::createPresentationConverter()
{
    Log::config();
    return std::make_unique<PresentationConverter>(PresentationConverter::getLibrary());
}

} // namespace qdf_conv
