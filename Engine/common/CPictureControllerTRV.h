#pragma once
// The picture controller of the older single-user generation. Its own
// per-cycle decision marks, per projector, whether the next frame is to be
// sent (from the projector's mode, the last mode it was sent, server-control
// changes and full-capture requests), and its hand-over lends a frame only to
// projectors so marked, changing a projector's frame buffer when the display
// changed resolution or the projector asked for it.
//
// The capture cycle asks the decision through the common slot
// RequireCaptureProccess(bool*): this class answers it with its own decision
// and the common non-send state (any connected projector that must not be
// sent data), so an older-generation connection projects through the
// common capture loop.
#include "Engine/common/CPictureController.h"

class LUMORA_EXPORT CPictureControllerTRV : public CPictureController {
public:
    CPictureControllerTRV() = default;
    ~CPictureControllerTRV() override;

    // The capture cycle's decision: the generation's own, with the non-send
    // state of the common decision.
    bool RequireCaptureProccess(bool* nonSend) override;
    // The hand-over; `resolutionChanged` tells that the display changed
    // resolution.
    int SendPictureData(bool resolutionChanged, bool wholeFrame) override;

    // The generation's decision: whether any projector is to be sent a frame.
    bool RequireCaptureProccess();

private:
    // The projection mode with the sub-mode bit taken out (with it and no
    // slide show running, the waiting mode); false when it cannot be read.
    static bool ReadMode(CProjector* projector, int* mode);
};
