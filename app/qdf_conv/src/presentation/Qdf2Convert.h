#pragma once
// The entry point of the drawing-data converter.
#include "common/LogLevel.h"
#include "presentation/PresentationConverter.h"

#include <memory>

namespace qdf_conv {

class Qdf2Convert {
public:
    // Configures the log (records below outputLevel are dropped) and makes a
    // converter with a script context of its own.
    static std::unique_ptr<PresentationConverter> createPresentationConverter(
        LogLevel outputLevel = LogLevel::verbose);
};

} // namespace qdf_conv
