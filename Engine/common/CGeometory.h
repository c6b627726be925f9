#pragma once
// Base of the resizers: scale a rectangle of one pixel buffer into a
// rectangle of another.
#include "Engine/common/CDIB.h"
#include "Base/LumoraExport.h"
#include "Engine/common/RectTypes.h"

class LUMORA_EXPORT CGeometory {
public:
    virtual ~CGeometory() = default;
    virtual int Initialize() { return 0; }
    virtual int Uninitialize() { return 0; }
    // 0 on success, else an error code.
    virtual int Resize(void* source, tagSIZE sourceSize, int sourceRowBytes, tagRECT sourceRect, void** destination,
                       tagSIZE destinationSize, int destinationRowBytes, tagRECT destinationRect, int method,
                       int depth) = 0;
    virtual int ResizeWithDIB(CDIB* source, tagRECT sourceRect, CDIB* destination, tagRECT destinationRect, int method,
                              int depth) = 0;
};
