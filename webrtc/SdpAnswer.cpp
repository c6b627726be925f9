#include "webrtc/SdpAnswer.h"

namespace lumora::webrtc {

GstSDPMessage* ReadSdpAnswer(const std::string& answer)
{
    // The parser reads up to the first NUL, which SDP text never holds.
    if (answer.empty() || answer.find('\0') != std::string::npos)
        return nullptr;
    GstSDPMessage* sdp = nullptr;
    // A failed parse still hands over the message it made.
    if (gst_sdp_message_new_from_text(answer.c_str(), &sdp) != GST_SDP_OK) {
        if (sdp)
            gst_sdp_message_free(sdp);
        return nullptr;
    }
    if (!sdp)
        return nullptr;
    const gchar* version = gst_sdp_message_get_version(sdp);
    if (!version || gst_sdp_message_medias_len(sdp) == 0) {
        gst_sdp_message_free(sdp);
        return nullptr;
    }
    return sdp;
}

} // namespace lumora::webrtc
