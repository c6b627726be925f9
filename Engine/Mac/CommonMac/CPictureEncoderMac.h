#pragma once
// The encoder of this platform; it adds nothing to the base.
#include "Engine/common/CPictureEncoder.h"

class LUMORA_EXPORT CPictureEncoderMac : public CPictureEncoder {
public:
    CPictureEncoderMac() = default;
    ~CPictureEncoderMac() override;
};
