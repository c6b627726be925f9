#pragma once
// The entry point of the drawing-data converter.
#include "presentation/PresentationConverter.h"

#include <memory>

namespace qdf_conv {

class Qdf2Convert {
public:
    // Configures the log and makes a converter with a script context of its own.
    static std::unique_ptr<PresentationConverter> createPresentationConverter();
};

} // namespace qdf_conv
