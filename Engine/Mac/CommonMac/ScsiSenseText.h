#pragma once
// Text of SCSI sense data for the log: the sense key's name and the
// description of the additional sense code and qualifier.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Base/LumoraExport.h"

// One described ASC/ASCQ pair (ASC · 256 + ASCQ).
struct ScsiSenseDescription {
    uint16_t code;
    const char* text;
};

// The described pairs, in ascending order.
LUMORA_EXPORT const ScsiSenseDescription* ScsiSenseDescriptions(size_t* count);

// The text of 18 bytes of fixed-format sense data, at most 255 characters;
// with `withCodes` it begins with the key, ASC and ASCQ in hexadecimal.
LUMORA_EXPORT std::string SenseString(const uint8_t* sense, bool withCodes);

// Writes that text to the projection-control log.
LUMORA_EXPORT void PrintSenseString(const uint8_t* sense, bool withCodes);
