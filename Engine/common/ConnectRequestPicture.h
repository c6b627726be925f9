#pragma once
// What the connect requests of both generations take from the generation's
// projector object. The two generations' owner interfaces answer the same
// queries, so these steps are written once for either.
#include <cstdint>

#include "Engine/common/CProjectorInfo.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "Engine/common/ISessionDisplay.h"
#include "Engine/common/VaskCommands.h"

// The audio-format byte of the projector's raw audio settings; without a
// projector object the byte of rate 0, 8-bit, mono.
template <typename Projector>
uint8_t RawAudioFormat(Projector* projector)
{
    if (!projector)
        return VaskAudioFormat(0, false, false);
    return VaskAudioFormat(projector->GetAudioRAW_Frequency(), projector->GetAudioRAW_Quantize() == 16,
                           projector->GetAudioRAW_Channel() == 2);
}

// The picture the request asks for, also kept in the projector record: the
// smallest picture when the performance setting asks for it, else the
// projector's client resolution when it decides the size, else what the
// capabilities allow for the display. 0 x 0 when the chosen source has none.
template <typename Projector>
void SetRequestedPicture(_REQCONNECT_PARAM& parameter, _CProjectorInfo& record, Projector* projector, bool minimum,
                         bool dynamic, ISessionDisplay* display, CapabilityList* capabilities)
{
    const int displayWidth = display ? display->GetWidth() : 0;
    const int displayHeight = display ? display->GetHeight() : 0;
    const int displayDepth = display ? display->GetBpp() : 0;
    int width = 0;
    int height = 0;
    if (minimum) {
        if (projector) {
            width = projector->GetMinimumSettingImageWidth(1);
            height = projector->GetMinimumSettingImageHeight(1);
        }
    } else if (dynamic) {
        if (!projector || !projector->GetClientResolutionSize(projector->GetClientResolution(), &width, &height))
            width = height = 0;
    } else if (capabilities) {
        width = capabilities->getDataWidth(static_cast<unsigned short>(displayWidth));
        height = capabilities->getDataHeight(static_cast<unsigned short>(displayHeight));
    }
    record.m_nSettingImageWidth = static_cast<uint32_t>(width);
    record.m_nSettingImageHeight = static_cast<uint32_t>(height);
    parameter.width = width;
    parameter.height = height;
    parameter.bitsPerPixel = capabilities ? capabilities->getDataBpp(static_cast<unsigned short>(displayDepth)) : 0;
}
