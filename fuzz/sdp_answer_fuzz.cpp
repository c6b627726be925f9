// The projector's SDP answer as the WebRTC library reads it before handing
// it to webrtcbin: any text is either refused or gives a message whose
// media and attributes can be walked and written back as text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "webrtc/SdpAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const std::string answer(reinterpret_cast<const char*>(data), size);
    GstSDPMessage* sdp = lumora::webrtc::ReadSdpAnswer(answer);
    if (!sdp)
        return 0;
    // What webrtcbin reads of an answer: each media's kind, port, formats,
    // direction, mid and fingerprint.
    for (guint m = 0; m < gst_sdp_message_medias_len(sdp); ++m) {
        const GstSDPMedia* media = gst_sdp_message_get_media(sdp, m);
        (void)gst_sdp_media_get_media(media);
        (void)gst_sdp_media_get_port(media);
        for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f)
            (void)gst_sdp_media_get_format(media, f);
        for (const char* key : {"mid", "sendrecv", "recvonly", "setup", "fingerprint", "ice-ufrag", "ice-pwd"})
            (void)gst_sdp_media_get_attribute_val(media, key);
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, a);
            (void)attribute->key;
        }
        for (guint c = 0; c < gst_sdp_media_connections_len(media); ++c)
            (void)gst_sdp_media_get_connection(media, c)->address;
    }
    gchar* text = gst_sdp_message_as_text(sdp);
    g_free(text);
    gst_sdp_message_free(sdp);
    return 0;
}
