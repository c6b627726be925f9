#pragma once
// The projector's answer to our offer, read before webrtcbin sees it.
#include <gst/sdp/sdp.h>

#include <string>

namespace lumora::webrtc {

// The answer as an SDP message (the caller frees it), or null when the text
// is empty, holds a NUL, does not parse, or lacks its version or any media:
// the parser accepts almost any text.
GstSDPMessage* ReadSdpAnswer(const std::string& answer);

} // namespace lumora::webrtc
