#pragma once
// The user-to-user command (278) as the multi-user client's callers fill it:
// the projector-addressed flag, the target selection and the 32-byte
// free-format data.
#include <cstdint>

// Flag bit of U2U_COMMAND_PARAM::flags: the command is for the projector
// itself and names no user.
constexpr uint8_t U2U_FLAGS_FROM_PJ = 16;

// Command codes the client fills itself.
constexpr int VASK_U2U_CMD_NOTIFY_STATUS = -3;
constexpr int VASK_U2U_CMD_KEY_EMULATION = 6;
constexpr int VASK_U2U_CMD_NETWORK_STANDBY_ON = 7;

// Who receives a user-to-user command.
enum _e_U2U_COMMAND_TARGET : int {
    e_U2U_COMMAND_TARGET_USER = 0,               // the one user the caller gives
    e_U2U_COMMAND_TARGET_THUMBNAIL_REQUEST = 1,  // users with the thumbnail-request mark
    e_U2U_COMMAND_TARGET_SCREEN_LOCK = 2,        // users with the screen-lock mark
    e_U2U_COMMAND_TARGET_ALL = 3,                // every other connected user
};

// The code data of a free-format command (code VASK_U2U_CMD_FREE_FORMAT):
// the sub-code, the values that follow it and a trailing byte.
struct e_command_u2u_free_data {
    uint32_t subCode = 0;
    uint32_t value[6] = {};
    uint8_t lastByte = 0;
    uint8_t reserved[3] = {};
};
static_assert(sizeof(e_command_u2u_free_data) == 32);
