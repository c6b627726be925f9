#pragma once
// Records the multi-user session client fills from received command blocks
// and hands to the manager's handlers. The command catalogue uses the same
// names for command ids, so the records live in their own namespace.
#include <cstdint>

namespace vask_records {

// User-to-user command (278): flags byte, code, seven words, trailing byte.
struct e_command_u2u_command {
    uint8_t flags = 0;
    int32_t code = 0;
    uint32_t word[7] = {};
    uint8_t lastByte = 0;
};

// Delivery data (283).
struct e_command_delivery_data {
    uint32_t word[4] = {};
    uint8_t byte1 = 0;
    uint8_t byte2 = 0;
};

// Control delivery (284).
struct e_command_control_delivery {
    uint32_t sequenceNumber = 0;
    uint8_t byte1 = 0;
    uint8_t byte2 = 0;
    uint16_t half1 = 0;
    uint16_t half2 = 0;
    uint16_t half3 = 0;
    uint8_t lastByte = 0;
};

// Delivery announcement (286).
struct e_command_notify_delivery {
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    uint32_t word3 = 0;
    uint8_t byte = 0;
    uint32_t word4 = 0;
    uint32_t word5 = 0;
};

// Projector-log reply (290).
struct e_command_reply_projector_logs {
    uint32_t word1 = 0;
    uint32_t word2 = 0;
};

// Projector-log data (291).
struct e_command_send_projector_logs {
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    uint32_t word3 = 0;
};

} // namespace vask_records
