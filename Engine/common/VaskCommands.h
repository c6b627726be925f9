#pragma once
// The command ids of the PC-to-projector command protocol, both directions,
// and the parameter records the command-block builders of CEasyCommand read.
//
// Every builder writes the 48-byte command block from offset 4; integers are
// little-endian except IPv4 addresses (network byte order, copied as given)
// and the port fields of the movie and VSF requests (big-endian).
#include <cstdint>

// Commands the PC sends.
enum VASK_SEND_COMMAND_ID : uint32_t {
    e_cmd_search_broadcast = 1,
    e_cmd_search_unicast = 2,
    e_cmd_req_connect = 4,              // older generation
    e_cmd_disconnect = 6,
    e_cmd_keepalive = 10,               // also sent by projectors
    e_cmd_disp_wait = 15,
    e_cmd_break_into_info = 17,         // also received from other PCs
    e_cmd_req_connect_second = 18,      // older generation, second form
    e_cmd_req_movie = 19,
    e_cmd_vsf_control = 23,
    e_cmd_client_control = 25,
    e_cmd_get_client_resolution_list = 26,
    e_cmd_update_client_resolution = 28,
    e_cmd_get_client_resolution = 31,
    e_cmd_start_fwd_pen_data = 34,
    e_cmd_display_keyword = 43,
    e_cmd_start_session = 257,          // connect request, multi-PC generation
    e_cmd_drop_session = 260,
    e_cmd_terminate_session = 262,
    e_cmd_update_active_list = 264,
    e_cmd_update_mirror_active_list = 267,
    e_cmd_get_user_list = 271,
    e_cmd_require_moderation = 274,
    e_cmd_release_moderation = 277,
    e_command_u2u_command = 278,        // also received
    e_command_control_delivery = 284,   // also received
    e_command_get_delivery_data = 285,
    e_cmd_update_server_random = 288,
    e_command_request_projector_logs = 289,
    e_cmd_send_offer_sdp = 293,
    e_cmd_play_state = 295,
    e_cmd_change_protocol = 297,
    e_cmd_reconnect_webrtc = 298,
};

// Commands the PC receives.
enum VASK_RECEIVE_COMMAND_ID : uint32_t {
    e_cmd_search_reply = 3,
    e_cmd_connect_reply = 5,
    e_cmd_finishrestart = 7,
    e_cmd_disconclient = 8,             // its command block is optional
    e_cmd_connect_refused = 9,          // reported as -404
    e_cmd_keyword_refused = 13,         // reported as -402
    e_cmd_projector_control = 16,
    e_cmd_capability = 21,              // one record and a 1024-byte capability block
    e_cmd_server_control = 22,
    e_cmd_vsfstate = 24,
    e_cmd_client_resolution_list = 27,
    e_cmd_accept_client_resolution = 29,
    e_cmd_reject_client_resolution = 30,
    e_cmd_client_resolution = 32,
    e_cmd_accept_start_fwd_pen_data = 35,
    e_cmd_disconclient_second = 36,
    e_cmd_started_session = 258,
    e_cmd_reject_start_session = 259,
    e_cmd_dropped_session = 261,
    e_cmd_terminated_session = 263,
    e_cmd_accept_active_list = 265,
    e_cmd_reject_active_list = 266,
    e_cmd_accept_mirror_active_list = 268,
    e_cmd_reject_mirror_active_list = 269,
    e_cmd_user_list = 270,
    e_cmd_require_connect_picture_control = 272,
    e_cmd_disconn_picture_control = 273,
    e_cmd_require_accept_moderation = 275,
    e_cmd_reject_moderation = 276,
    e_cmd_rwd_control_mode = 279,
    e_cmd_reject_terminate_session = 280,
    e_command_delivery_data = 283,
    e_command_notify_delivery = 286,
    e_cmd_update_client_random = 287,
    e_command_reply_projector_logs = 290,
    e_command_send_projector_logs = 291,
    e_cmd_require_connect_webrtc = 292,
    e_cmd_send_answer_sdp = 294,
    e_cmd_disconnect_webrtc = 296,
};

// Connect requests 4, 18 and 257.
struct _REQCONNECT_PARAM {
    bool encryption = false;              // the session's encryption type is not 0
    const uint8_t* value8 = nullptr;      // 8 bytes sent as they are; null sends zeros
    uint32_t subnetMask = 0;              // network byte order
    uint32_t routerAddress = 0;           // network byte order
    bool encryptionType1 = false;
    bool encryptionType3 = false;
    int mode = 0;                         // sent as its low byte
    int keepAliveMs = 0;                  // sent in whole seconds
    uint8_t options = 0;                  // VASK_CONNECT_OPTION_... bits
    int width = 0;                        // sent as u16
    int height = 0;                       // sent as u16
    int bitsPerPixel = 0;                 // 16, 24 or 32; 24 is described as 32
    uint8_t audioOn = 0;
    uint8_t audioFormat = 0;              // VaskAudioFormat()
};

constexpr uint8_t VASK_CONNECT_OPTION_PAUSE_RESUME = 1u << 0;
constexpr uint8_t VASK_CONNECT_OPTION_AUDIO = 1u << 1;
constexpr uint8_t VASK_CONNECT_OPTION_PIC_CON_AUTH = 1u << 3;

// The audio-format byte of a connect request: bits 2 to 4 the rate code,
// bit 1 16-bit samples, bit 0 stereo. A rate without a code is sent as 22050 Hz.
// Code 5 is the capability's 32000 Hz; 30000 Hz is sent with the same code.
constexpr uint8_t VaskAudioFormat(int rateHz, bool sixteenBit, bool stereo)
{
    uint8_t code = 12;
    switch (rateHz) {
    case 11025: code = 0; break;
    case 12000: code = 4; break;
    case 16000: code = 8; break;
    case 22050: code = 12; break;
    case 24000: code = 16; break;
    case 30000:
    case 32000: code = 20; break;
    case 44100: code = 24; break;
    case 48000: code = 28; break;
    default: break;
    }
    return static_cast<uint8_t>(code | (sixteenBit ? 2 : 0) | (stereo ? 1 : 0));
}

// Break-into information 17: the projectors this PC projects to.
constexpr int VASK_BREAKINTO_MAX_PROJECTORS = 8;
struct _BREAKINTOINFO_PARAM {
    uint32_t pcAddress = 0;                                     // network byte order
    int count = 0;                                              // at most 8 are sent
    uint32_t projectorAddress[VASK_BREAKINTO_MAX_PROJECTORS] = {}; // network byte order
};

// Movie request 19.
struct _REQMOVIE_PARAM {
    uint32_t pcAddress = 0; // network byte order
    int port = 0;           // sent big-endian
    int mode = 0;           // non-zero sends flags 2
};

// VSF control 23: address, port and value are sent only with control 0.
struct _REQVSFCONTROL_PARAM {
    uint32_t pcAddress = 0; // network byte order
    int control = 0;
    int port = 0;           // sent big-endian
    int value = 0;
};

// Client control 25.
constexpr int VASK_CLIENT_CONTROL_DATA_SIZE = 40;
struct _CLIENTCONTROL_PARAM {
    uint32_t value = 0;
    const uint8_t* data = nullptr; // 40 bytes; null sends zeros
};

// Update the active list 264.
struct UPDATE_ACTIVE_LIST_PARAM {
    uint8_t forcedUpdate = 0;
};

// Update the mirror active list 267.
struct UPDATE_MIRROR_ACTIVE_LIST_PARAM {
    uint32_t sequenceNumber = 0;
    uint8_t forcedUpdate = 0;
};

// Update the client resolution 28.
struct UPDATE_CLIENT_RESOLUTION_PARAM {
    uint8_t resolutionId = 0;
};

// Start forwarding pen data 34.
struct _START_FWD_PEND_DATA_PARAM {
    uint32_t a = 0;
    uint32_t b = 0;
    int c = 0;      // sent as its low byte
    int timeMs = 0; // sent in whole seconds
    int d = 0;      // sent as u16
    int e = 0;      // sent as u16
};

// User-to-user command 278.
constexpr int VASK_U2U_CMD_FREE_FORMAT = -1;
constexpr int VASK_U2U_WORD_COUNT = 7;
struct U2U_COMMAND_PARAM {
    uint8_t flags = 0;
    int commandCode = 0;
    uint32_t word[VASK_U2U_WORD_COUNT] = {};
    uint8_t lastByte = 0;
};

// Get delivery data 285.
struct DELIVERY_COMMAND_PARAM {
    uint32_t word[4] = {};
    uint8_t byte = 0;
};

// Control delivery 284.
struct CONTROL_DELIVERY_PARAM {
    uint32_t sequenceNumber = 0;
    uint8_t byte1 = 0;
    uint8_t byte2 = 0;
    uint16_t half1 = 0;
    uint16_t half2 = 0;
    uint16_t half3 = 0;
    uint8_t lastByte = 0;
};

// WebRTC offer 293.
struct WEBRTC_SEND_OFFER_SDP_PARAM {
    uint32_t value = 0;
};

// Play state 295.
struct PLAY_STATE_PARAM {
    uint8_t playState = 0;
};

// Change protocol 297.
struct CHANGE_PROTOCOL_PARAM {
    uint8_t toWebRTC = 0;
};
