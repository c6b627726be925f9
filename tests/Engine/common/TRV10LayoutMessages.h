#pragma once
// Compact models of the multi-user projector's layout, user-list and
// moderation messages for the projector peer's "send" command
// (tests/peers/session_peer_trv10.py): the block words after the header and
// the extension elements (5 user, 6 all users, 7 active, 8 reserve, 37
// control mode), written from the protocol tables.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace trv10_layout {

// A user entry; uid 0 with a slot number is an empty screen.
struct User {
    uint32_t uid = 0;
    uint32_t slot = 0;
};

inline std::string UserModel(uint32_t uid)
{
    return "{\"name\": \"U" + std::to_string(uid) + "\", \"uid\": " + std::to_string(uid) +
           ", \"color\": 1, \"s1\": false, \"s2\": false}";
}

inline std::string ListModel(const std::vector<User>& users)
{
    std::string out = "[";
    for (size_t i = 0; i < users.size(); ++i) {
        if (i)
            out += ", ";
        out += users[i].uid ? UserModel(users[i].uid)
                            : "{\"empty\": true, \"slot\": " + std::to_string(users[i].slot) + "}";
    }
    return out + "]";
}

// Little-endian words as hex.
inline std::string Words(const std::vector<uint32_t>& words)
{
    std::string out;
    char buffer[3];
    for (uint32_t word : words)
        for (int i = 0; i < 4; ++i) {
            std::snprintf(buffer, sizeof buffer, "%02x", (word >> (8 * i)) & 0xFF);
            out += buffer;
        }
    return out;
}

// The four screens with `uid` on screen 0 (the others empty).
inline std::vector<User> Screens(uint32_t uid) { return {{uid, 0}, {0, 2}, {0, 3}, {0, 4}}; }

// 270: sequence; all users, active and reserve lists.
inline std::string UserListMessage(uint32_t sequence, uint32_t own, std::vector<User> others = {})
{
    std::vector<User> all = {{own, 0}};
    all.insert(all.end(), others.begin(), others.end());
    return "{\"id\": 270, \"block\": \"" + Words({sequence}) + "\", \"ext\": [[6, " + ListModel(all) + "], [7, " +
           ListModel({{own, 0}}) + "], [8, " + ListModel(Screens(own)) + "]]}";
}

// 265 (master) or 268 (mirror): sequence; the updater, active and reserve.
inline std::string AcceptMessage(int id, uint32_t sequence, uint32_t updater, uint32_t onScreen)
{
    return "{\"id\": " + std::to_string(id) + ", \"block\": \"" + Words({sequence}) + "\", \"ext\": [[5, " +
           UserModel(updater) + "], [7, " + ListModel({{onScreen, 0}}) + "], [8, " + ListModel(Screens(onScreen)) +
           "]]}";
}

// 266 (master) or 269 (mirror): sequence, category, cause.
inline std::string RejectMessage(int id, uint32_t sequence, uint32_t category, uint32_t cause)
{
    return "{\"id\": " + std::to_string(id) + ", \"block\": \"" + Words({sequence, category, cause}) +
           "\", \"ext\": []}";
}

// 275 accept or 276 reject (category, cause) of a moderator request.
inline std::string ModerationAnswer(bool accept, uint32_t category = 0, uint32_t cause = 0)
{
    return accept ? "{\"id\": 275, \"header_only\": true, \"ext\": []}"
                  : "{\"id\": 276, \"block\": \"" + Words({category, cause}) + "\", \"ext\": []}";
}

// 279: the control mode (3 names the moderator).
inline std::string ControlModeMessage(uint32_t mode, uint32_t moderator)
{
    return "{\"id\": 279, \"ext\": [[37, [" + std::to_string(mode) + ", " +
           UserModel(moderator) + "]]]}";
}

} // namespace trv10_layout
