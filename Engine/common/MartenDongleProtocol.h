#pragma once
// The control protocol spoken with the USB wireless dongle (and with the
// dongle simulator behind the pseudo dongle): fixed-layout messages of 128,
// 1024 or 4096 bytes, little-endian integers, plus the 12-byte vendor write
// command that carries picture data. Every device kind and the dongle
// simulator of the tests use these layouts and constants.
#include <cstddef>
#include <cstdint>
#include <cwchar>

// Start-up information of the link: the dongle simulator's address and the
// local address to bind to (UTF-32 texts, zero-terminated). Only the pseudo
// dongle reads them.
struct _MARTEN_INFO {
    wchar_t simulatorAddress[46];
    wchar_t localAddress[46];
};
static_assert(sizeof(_MARTEN_INFO) == 2 * 46 * 4);

#pragma pack(push, 1)
// Version and sub-version texts of the dongle, zero-padded.
struct dongle_ctrl_command_dongle_info {
    char version[8];
    char subVersion[8];
};

// One control message, as built in a zeroed 4096-byte buffer; only the
// first size-class bytes travel.
struct dongle_ctrl_command {
    uint8_t reportId;       // size class: 1 = 128, 3 = 1024, 4 = 4096 bytes
    uint8_t moreFragments;  // 1 when further Vask fragments of the same data follow
    uint8_t reserved[2];
    uint32_t commandId;
    uint32_t payloadLength;
    uint8_t payload[4084];
};

// Payload records from the dongle; a result is 0 (success) or -1 (failure).
struct dongle_ctrl_command_vask_open_reply {
    int32_t result;
    int32_t errorCode;
};
using dongle_ctrl_command_vask_close_reply = dongle_ctrl_command_vask_open_reply;
using dongle_ctrl_command_vask_send_reply = dongle_ctrl_command_vask_open_reply;
using dongle_ctrl_command_vask_receive_notify = dongle_ctrl_command_vask_open_reply;

struct dongle_ctrl_command_pcon_open_reply {
    uint32_t kind;          // _e_MartenPconKind
    int32_t result;
    int32_t errorCode;
};
using dongle_ctrl_command_pcon_close_reply = dongle_ctrl_command_pcon_open_reply;

struct dongle_ctrl_command_pcon_send_notify {
    uint32_t unused;
    int32_t result;
    int32_t errorCode;
};

struct dongle_ctrl_command_dongle_reset_reply {
    int32_t result;
};

struct dongle_ctrl_command_video_flow_control {
    uint32_t state;         // 0 send, 1 hold
};

// Pairing status the dongle reports; the link checks the first two fields
// and hands the record to the network manager, which reads the rest. The
// search manager stores `result` and `projectorCode` unchanged as the two
// pairing parameters.
struct dongle_ctrl_command_data_pairing_status {
    uint32_t pairingStatus;  // 0 initial, 1 busy, 2 error, 3 established, 4 disconnected
    int32_t result;
    uint32_t projectorCode;
    uint8_t pcAddress[4];        // network order: the PC side on the projector's network
    uint8_t projectorAddress[4]; // network order
    uint8_t subnetMask[4];       // network order: the projector's subnet mask
    uint8_t routerAddress[4];    // network order: the router of the dongle's network
    uint8_t ssid[32];            // zero-terminated or filling all 32 bytes
    uint8_t projectorName[32];   // zero-terminated or filling all 32 bytes
    uint8_t uniqueInfo[6];
    uint8_t uniqueInfoExtra[2];
    uint32_t securityKind;       // 1 and 2 name the network's security; others unknown
};
#pragma pack(pop)

static_assert(sizeof(dongle_ctrl_command_dongle_info) == 16);
static_assert(sizeof(dongle_ctrl_command) == 4096);
static_assert(offsetof(dongle_ctrl_command, commandId) == 4 && offsetof(dongle_ctrl_command, payloadLength) == 8 &&
              offsetof(dongle_ctrl_command, payload) == 12);
static_assert(sizeof(dongle_ctrl_command_vask_open_reply) == 8);
static_assert(sizeof(dongle_ctrl_command_pcon_open_reply) == 12);
static_assert(sizeof(dongle_ctrl_command_pcon_send_notify) == 12);
static_assert(sizeof(dongle_ctrl_command_dongle_reset_reply) == 4);
static_assert(sizeof(dongle_ctrl_command_video_flow_control) == 4);
static_assert(sizeof(dongle_ctrl_command_data_pairing_status) == 104);
static_assert(offsetof(dongle_ctrl_command_data_pairing_status, pcAddress) == 12 &&
              offsetof(dongle_ctrl_command_data_pairing_status, projectorAddress) == 16 &&
              offsetof(dongle_ctrl_command_data_pairing_status, subnetMask) == 20 &&
              offsetof(dongle_ctrl_command_data_pairing_status, routerAddress) == 24 &&
              offsetof(dongle_ctrl_command_data_pairing_status, ssid) == 28 &&
              offsetof(dongle_ctrl_command_data_pairing_status, projectorName) == 60 &&
              offsetof(dongle_ctrl_command_data_pairing_status, uniqueInfo) == 92 &&
              offsetof(dongle_ctrl_command_data_pairing_status, securityKind) == 100);

enum _e_MartenCtrlCmd : uint32_t {
    _e_MartenCtrlCmd_RequestDongleInfo = 1,
    _e_MartenCtrlCmd_DongleInfoReply = 2,
    _e_MartenCtrlCmd_RequestPairingConnection = 3,
    _e_MartenCtrlCmd_GetPairingConnectionStatus = 4,
    _e_MartenCtrlCmd_PairingStatusNotify = 5,
    _e_MartenCtrlCmd_SettingPassPhraseInfo = 6,
    _e_MartenCtrlCmd_VaskOpenRequest = 7,
    _e_MartenCtrlCmd_VaskOpenReply = 8,
    _e_MartenCtrlCmd_VaskCloseRequest = 9,
    _e_MartenCtrlCmd_VaskCloseReply = 10,
    _e_MartenCtrlCmd_VaskSendRequest = 11,
    _e_MartenCtrlCmd_VaskSendReply = 12,
    _e_MartenCtrlCmd_VaskReceiveData = 13,
    _e_MartenCtrlCmd_VaskReceiveNotify = 14,
    _e_MartenCtrlCmd_PconOpenRequest = 15,
    _e_MartenCtrlCmd_PconOpenReply = 16,
    _e_MartenCtrlCmd_PconCloseRequest = 17,
    _e_MartenCtrlCmd_PconCloseReply = 18,
    _e_MartenCtrlCmd_PconSendNotify = 19,
    _e_MartenCtrlCmd_AudioControl = 20,
    _e_MartenCtrlCmd_DongleResetRequest = 21,
    _e_MartenCtrlCmd_DongleResetReply = 22,
    _e_MartenCtrlCmd_VideoFlowControl = 40,
    _e_MartenCtrlCmd_LEDControl = 41,
    _e_MartenCtrlCmd_LEDControlPhaseNotify = 42,
};

enum _e_MartenPconKind : uint32_t { _e_MartenPconKind_Image = 0, _e_MartenPconKind_Audio = 1 };
enum _e_MartenAudioControl : uint32_t { _e_MartenAudioControl_Off = 0, _e_MartenAudioControl_On = 1 };
enum _e_MartenLedPhaseNotifys : uint32_t { _e_MartenLedPhaseNotifys_Init = 0, _e_MartenLedPhaseNotifys_Status = 1 };
enum _e_MartenLedStatus : uint32_t {
    _e_MartenLedStatus_Blue = 2,
    _e_MartenLedStatus_BlueFirefly = 3,
    _e_MartenLedStatus_FlashingOrange = 6,
};

namespace marten {

// Message framing.
constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxMessageSize = 4096;
constexpr uint8_t kReportId128 = 1;
constexpr uint8_t kReportId1024 = 3;
constexpr uint8_t kReportId4096 = 4;

// Message size of a report id; 0 for an id that names no size class.
constexpr size_t MessageSizeOfReportId(uint8_t reportId)
{
    switch (reportId) {
    case kReportId128: return 128;
    case kReportId1024: return 1024;
    case kReportId4096: return 4096;
    default: return 0;
    }
}

// Payload records of the messages from the dongle (bytes the handler reads).
constexpr size_t kDongleInfoSize = sizeof(dongle_ctrl_command_dongle_info);
constexpr size_t kPairingStatusSize = sizeof(dongle_ctrl_command_data_pairing_status);
constexpr size_t kResultCodeRecordSize = sizeof(dongle_ctrl_command_vask_open_reply);
constexpr size_t kPconReplyRecordSize = sizeof(dongle_ctrl_command_pcon_open_reply);
constexpr size_t kResetReplySize = sizeof(dongle_ctrl_command_dongle_reset_reply);
constexpr size_t kFlowControlSize = sizeof(dongle_ctrl_command_video_flow_control);
// Request payloads.
constexpr size_t kPassPhrasePayloadSize = 96;
constexpr size_t kPassPhraseCopySize = 64;
constexpr size_t kPconOpenPayloadSize = 84;
constexpr size_t kPconIdentifierSize = 36;

// Status values of a channel.
constexpr int kChannelClosed = 0;
constexpr int kChannelOpen = 1;
constexpr int kChannelOpenFailed = 2;
constexpr int kChannelCloseFailed = 3;

// Results and states carried in the records.
constexpr int32_t kResultSuccess = 0;
constexpr int32_t kResultFailure = -1;
constexpr uint32_t kPairingStatusLast = 4;
constexpr uint32_t kFlowSend = 0;
constexpr uint32_t kFlowHold = 1;

// Vask receive ring.
constexpr int kRingSlots = 100;
constexpr size_t kRingSlotSize = 8192;
constexpr int kSlotEmpty = 0;
constexpr int kSlotFilling = 1;
constexpr int kSlotComplete = 2;

// Waits of the link (engine milliseconds).
constexpr uint64_t kRequestTimeoutMs = 5000;
constexpr unsigned int kRequestPollMs = 16;
constexpr unsigned int kHoldPollMs = 100;
constexpr uint64_t kPictureRetryLimitMs = 120000;
constexpr unsigned int kPictureRetryPauseMs = 200;

// Last-error codes the link leaves in a channel: the platform's time-out
// errno value of the original platform, and a ring overflow.
constexpr int kLastErrorTimeout = 60;
constexpr int kLastErrorRingOverflow = 8;

// Picture data.
constexpr size_t kStagingSize = 65536;
constexpr size_t kVendorCommandSize = 12;
constexpr uint8_t kVendorWriteOpcode = 0xD9;
constexpr uint8_t kFrameContinues = 'C';
constexpr uint8_t kFrameEnds = 'E';
// A picture write that ended with CHECK CONDITION: the link tries again.
constexpr int kPictureWriteRetry = -507;

// The dongle simulator of the pseudo dongle listens on these TCP ports.
constexpr unsigned short kPseudoControlPort = 3620;
constexpr unsigned short kPseudoPicturePort = 3621;

} // namespace marten
