#pragma once
// Failures of the application logic. The text form of an exception is its
// message unless a class says otherwise.
#include <stdexcept>
#include <string>

#include "Engine/common/LumoraExport.h"

namespace lumora::app {

class LUMORA_EXPORT AppException : public std::runtime_error {
public:
    explicit AppException(const std::string& text) : std::runtime_error(text) {}
};

// The text of any caught exception, for the "<fixed text> + exception" logs.
inline std::string ExceptionText(const std::exception& error) { return error.what(); }

} // namespace lumora::app
