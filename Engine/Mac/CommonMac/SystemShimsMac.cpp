/*
 * Reads the display system's scale factor and raises any value below 1 to 1.
 */
#include "Engine/Mac/CommonMac/SystemShimsMac.h"

#include "Platform/Display/Display.h"

unsigned int GetScreenFactorScale()
{
    const int factor = lumora::platform::CurrentDisplaySystem().ScaleFactor();
    return factor < 1 ? 1u : static_cast<unsigned int>(factor);
}
