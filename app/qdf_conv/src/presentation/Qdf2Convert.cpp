/*
 * Sets the log output level before building a converter over a fresh pptxgenjs library and its
 * script context.
 */
#include "presentation/Qdf2Convert.h"

#include "common/Log.h"

namespace qdf_conv {

std::unique_ptr<PresentationConverter> Qdf2Convert::createPresentationConverter(LogLevel outputLevel)
{
    Log::config(outputLevel);
    return std::make_unique<PresentationConverter>(PresentationConverter::getLibrary());
}

} // namespace qdf_conv
