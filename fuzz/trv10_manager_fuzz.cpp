// The multi-user manager itself (not a double) driven by the messages its
// master projector's session client receives: user lists, layout answers,
// moderation answers, user-to-user commands, the control mode, delivery
// blocks (encrypted or not), delivery control and notices, projector logs
// and session ends, each parsed from wire bytes by the real client. Between
// messages the input runs the manager's own steps, the engine's requests and
// time. Nothing is connected: the client's sends are answered here.
//
// Input: byte 0 sets the session up (configuration, encryption, send
// results); then operations, each led by a byte whose low three bits pick
// the kind:
//   0-3  a message: id index, 44 command bytes, then extension elements built
//        from the input (user ids and lists, invoices, octet strings, the
//        control mode) or taken raw;
//   4    a manager step;   5  time passes;   6  an engine request;
//   7    the share-information thread's step.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConnectSequenceTestSupport.h"
#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CProjectionController.h"
#include "Engine/common/CProjectorInfo.h"
#include "Engine/common/CProjectorManagerTRV10.h"
#include "Engine/common/CProjectorTRV10.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/TRV10ShareInformationRecords.h"
#include "Engine/common/VaskCommands.h"
#include "Engine/common/VaskExtParam.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Input/Input.h"

namespace {

constexpr uint32_t kOwn = 0x100;
constexpr int kMasterId = 3;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_offset >= m_size; }
    uint8_t U8() { return m_offset < m_size ? m_data[m_offset++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }
    // Up to `length` bytes that remain.
    std::vector<uint8_t> Take(size_t length)
    {
        const size_t left = m_size - m_offset;
        if (length > left)
            length = left;
        std::vector<uint8_t> bytes(m_data + m_offset, m_data + m_offset + length);
        m_offset += length;
        return bytes;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

// The client's sends answer `result`; nothing goes out.
class QuietClient : public CVaskProjectionClientTRV10 {
public:
    int U2UCommand(unsigned char, unsigned int, CUserInfo*) override { return result; }
    int U2UCommandNotifyStatus(unsigned char, unsigned int, CUserInfo*) override { return result; }
    int U2UCommandFreeFormat(unsigned char, e_command_u2u_free_data*, CUserInfo*, unsigned char*, int,
                             _e_U2U_COMMAND_TARGET) override
    {
        return result;
    }
    int SendGetDeliveryDataCommand(unsigned int, unsigned int) override { return result; }
    int SendControlDeliveryCommand(unsigned int, unsigned char, unsigned char, unsigned short, unsigned short,
                                   unsigned char) override
    {
        return result;
    }
    int DisconnectProjector(bool, bool) override { return 0; }

    int result = 0;
};

// The projector's client hook is protected: reached through a member
// pointer named in a derived class.
struct ClientHookOpener : CProjector {
    static void Install(CProjector* projector, CVaskProjectionClient* client)
    {
        void (CProjector::*hook)(CVaskProjectionClient*) = &ClientHookOpener::SetVaskProjectionClientForTesting;
        (projector->*hook)(client);
    }
};

int32_t IgnoreNotice(void*, int, void*, int) { return 0; }

VASK_USER_ID UserId(uint32_t uid)
{
    VASK_USER_ID user;
    user.uniqueID = uid;
    user.name = L"user" + std::to_wstring(uid);
    return user;
}

// A user of the session most of the time, anyone now and then.
VASK_USER_ID ReadUser(Reader& in)
{
    const uint8_t pick = in.U8();
    static constexpr uint32_t kKnown[] = {kOwn, 0x200, 0x300, 0x400, 0x500, 0};
    VASK_USER_ID user = UserId((pick & 7) < 6 ? kKnown[pick & 7] : in.U32());
    user.color = pick >> 5;
    user.soundFlag1 = (pick & 0x08) != 0;
    user.hasControlPad = (pick & 0x10) != 0;
    if ((pick & 0x18) == 0x18)
        user.name = std::wstring(static_cast<size_t>(in.U8()), L'\x263A'); // long, not ASCII
    return user;
}

VASK_USER_ID_LIST ReadUserList(Reader& in)
{
    VASK_USER_ID_LIST list;
    const uint8_t count = in.U8() % 9;
    for (uint8_t i = 0; i < count; ++i)
        list.push_back(ReadUser(in));
    return list;
}

// One extension element, encoded by the codec the engine sends with into a
// buffer of exactly the size the codec's size mode gives (a write past it is
// caught, and no large buffer is cleared for every element).
void AppendElement(Reader& in, std::vector<uint8_t>& out)
{
    const VaskExtParam codec;
    std::function<bool(uint8_t*, uint32_t*)> encode;
    const uint8_t kind = in.U8();
    switch (kind % 8) {
    case 0:
        encode = [&codec, user = ReadUser(in)](uint8_t* at, uint32_t* count) {
            return codec.SetUserID(at, count, user);
        };
        break;
    case 1: {
        static constexpr uint32_t kLists[] = {VASK_PARAM_ALL_USER_LIST, VASK_PARAM_ACTIVE_USER_LIST,
                                             VASK_PARAM_RESERVE_USER_LIST};
        encode = [&codec, id = kLists[(kind >> 3) % 3], list = ReadUserList(in)](uint8_t* at, uint32_t* count) {
            return codec.SetUserList(at, count, id, list);
        };
        break;
    }
    case 2: {
        const VASK_USER_ID from = ReadUser(in);
        const bool withSender = (kind & 0x08) == 0;
        encode = [&codec, from, withSender, to = ReadUserList(in)](uint8_t* at, uint32_t* count) {
            return codec.SetInvoice(at, count, withSender ? &from : nullptr, to);
        };
        break;
    }
    case 3:
        encode = [&codec, bytes = in.Take(in.U16())](uint8_t* at, uint32_t* count) {
            return codec.SetOctetString(at, count, bytes.data(), static_cast<uint32_t>(bytes.size()));
        };
        break;
    case 4: {
        const uint32_t mode = in.U8() % 5;
        encode = [&codec, mode, user = ReadUser(in)](uint8_t* at, uint32_t* count) {
            return codec.SetRWDControlMode(at, count, mode, user);
        };
        break;
    }
    case 5:
        encode = [&codec](uint8_t* at, uint32_t* count) { return codec.SetFirstUser(at, count); };
        break;
    default: {
        // Raw bytes where an element belongs.
        const std::vector<uint8_t> bytes = in.Take(in.U8());
        out.insert(out.end(), bytes.begin(), bytes.end());
        return;
    }
    }
    uint32_t size = 0;
    if (!encode(nullptr, &size) || size == 0)
        return;
    std::vector<uint8_t> element(size);
    uint32_t count = 0;
    if (encode(element.data(), &count) && count == size)
        out.insert(out.end(), element.begin(), element.end());
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// One received message: header, command block and extension section.
std::vector<uint8_t> ReadMessage(Reader& in, bool* udp)
{
    static constexpr uint32_t kIds[] = {
        e_cmd_user_list, e_command_u2u_command, e_command_delivery_data, e_cmd_rwd_control_mode,
        e_cmd_require_accept_moderation, e_cmd_reject_moderation, e_command_control_delivery,
        e_command_notify_delivery, e_cmd_accept_active_list, e_cmd_reject_active_list,
        e_cmd_accept_mirror_active_list, e_cmd_reject_mirror_active_list, e_command_reply_projector_logs,
        e_command_send_projector_logs, e_cmd_dropped_session, e_cmd_terminated_session,
        e_cmd_reject_terminate_session};
    const uint8_t pick = in.U8();
    *udp = (pick & 0x80) != 0;
    const uint32_t id = kIds[(pick & 0x7F) % (sizeof kIds / sizeof kIds[0])];
    std::vector<uint8_t> message(kVaskHeaderSize + kVaskCommandSize, 0);
    std::memcpy(message.data(), "TQLS0100", 8);
    message[8] = 127;
    message[11] = 2;
    PutU32(message, 12, id);
    message[kVaskHeaderSize + 1] = 1; // an extension section follows
    const std::vector<uint8_t> block = in.Take(44);
    std::copy(block.begin(), block.end(), message.begin() + kVaskHeaderSize + 4);

    std::vector<uint8_t> elements;
    const uint8_t count = in.U8() % 6;
    for (uint8_t i = 0; i < count; ++i)
        AppendElement(in, elements);
    const size_t section = message.size();
    message.resize(section + 4);
    PutU32(message, section, static_cast<uint32_t>(elements.size()));
    message.insert(message.end(), elements.begin(), elements.end());
    PutU32(message, 16, static_cast<uint32_t>(message.size() - kVaskHeaderSize));
    return message;
}

class Session {
public:
    explicit Session(uint8_t setup)
    {
        m_controller.SetEngineCallback(&IgnoreNotice, nullptr);
        m_manager.reset(dynamic_cast<CProjectorManagerTRV10*>(
            CProjectorManager::CreateProjectorManager(&m_controller, CProjectorManager::kApplicationTypeTRV10)));
        m_manager->SetNetworkManager(&m_network);
        // Thumbnails requested of this PC are not captured.
        m_manager->SetThumbnailSinkForTesting([](_THUMBNAIL_TRANSFER_INFO*) { return 0; });
        AddProjector(1, 3);
        AddProjector(kMasterId, 2);
        Master()->SetTRV10MasterPrj(true);
        m_client = new QuietClient();
        ClientHookOpener::Install(Master(), m_client);
        m_client->result = (setup & 0x40) ? -1 : 0;
        m_manager->SetSupportRWDImageDeliveryFlg(true);
        m_manager->SetSupportRWDThumbnailFlg(true);
        m_manager->SetUseRWDShareInformationEncryption((setup & 0x10) != 0);
        if (setup & 0x10) {
            unsigned char key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
            Master()->SetEncryptInfo(1, key, false);
        }
        Users(setup);
    }
    ~Session()
    {
        delete[] m_item.pData;
        m_manager.reset();
    }

    void Receive(std::vector<uint8_t>& message, bool udp)
    {
        m_client->AnalyzeVaskData(message.data(), static_cast<int>(message.size()), udp);
    }

    void Step(uint8_t which)
    {
        switch (which % 7) {
        case 0: m_manager->NextU2UCmd(); break;
        case 1: m_manager->NextModerationCmd(); break;
        case 2: m_manager->CheckTimeoutDelivery(); break;
        case 3: m_manager->GetUserListCmd(); break;
        case 4: m_manager->NextMalutiLayoutCmd(); break;
        case 5: m_manager->ChkUserModeRequest(); break;
        default: m_manager->NotifyNowProjectionModeToModerator(); break;
        }
    }

    void Request(Reader& in)
    {
        const uint8_t which = in.U8();
        switch (which % 6) {
        case 0: {
            wchar_t password[8] = L"1234";
            m_manager->SetUserMode(in.U8() % 4, (which & 0x08) ? password : nullptr);
            break;
        }
        case 1: m_manager->SetProjectionModeOtherUser(ReadUser(in).uniqueID, 0, in.U8() % 4); break;
        case 2: m_manager->DisConnectProjectorOtherUser(ReadUser(in).uniqueID, nullptr); break;
        case 3: m_manager->SetRequestClientScreenLokStatus(in.U8() % 3); break;
        case 4: {
            _TRVENGINE_CONTROL_DELIVERY request{};
            request.nSize = sizeof request;
            request.nControlKind = static_cast<int>(in.U8() % 9);
            m_manager->ControlDelivery(&request);
            break;
        }
        default: {
            std::vector<uint8_t> bytes(48, 0);
            auto* record = reinterpret_cast<_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA*>(bytes.data());
            record->nSize = static_cast<uint32_t>(bytes.size());
            record->bRequest = (which & 0x08) != 0;
            record->bAllUsers = (which & 0x10) != 0;
            record->nInterval = static_cast<int32_t>(in.U16());
            record->nCount = 1;
            record->nUserUniqID[0] = ReadUser(in).uniqueID;
            m_manager->SetSendRequestThumbnailInformation(record);
            break;
        }
        }
    }

    void ShareStep()
    {
        _e_ShareInformationNotifyPhase phase = e_ShareInformationNotifyPhaseDelivery;
        int index = -1;
        m_manager->ShareInformationNotify(&phase, &index, &m_item);
    }

private:
    CProjectorTRV10* Master() { return dynamic_cast<CProjectorTRV10*>(m_manager->GetProjector(kMasterId)); }

    void AddProjector(int id, int host)
    {
        _CProjectorInfo info;
        info.m_ProjectorID = id;
        std::wcsncpy(info.m_szProjectorName, L"PJ", kProjectorNameLength - 1);
        info.m_cLocalIPAddr.SetAddr("127.0.0.1");
        info.m_cProjectorIPAddr.SetAddr(("127.0.0." + std::to_string(host)).c_str());
        info.m_nMultiPCMaxVersion = 2;
        info.m_ucUniqueInfo[5] = static_cast<uint8_t>(id);
        info.m_nStatus = 1;
        m_manager->AddProjector(&info);
    }

    // This PC and three others, in the configuration the setup byte picks.
    void Users(uint8_t setup)
    {
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        CUserInfoList* users = m_manager->GetUserInfoList();
        CUserInfo own;
        own.UniqID = kOwn;
        own.name = L"me";
        users->SetUserInfoMySelf(own);
        VASK_USER_ID_LIST all = {UserId(kOwn), UserId(0x200), UserId(0x300), UserId(0x400)};
        users->UpdateUserList(&all);
        const VASK_USER_ID moderator = UserId((setup & 0x20) ? kOwn : 0x200);
        bool changed = false;
        bool added = false;
        static constexpr uint32_t kModes[] = {0, VASK_MDR_CONTROL_COLLAB, VASK_MDR_CONTROL_ADMIN,
                                              VASK_MDR_CONTROL_GENERAL};
        if (setup & 3)
            users->SetProjectionMode(kModes[setup & 3], &moderator, &changed, &added);
    }

    CProjectionController m_controller;
    lumora::test::FakeNetworkManager m_network;
    std::unique_ptr<CProjectorManagerTRV10> m_manager;
    QuietClient* m_client = nullptr; // owned by the master projector
    _SHARE_INFORMATION_MGR_DATA m_item;
};

// What the engine would take from the machine, replaced once per process.
// Time moves only with the input; sleeps return at once. Pen input goes to a
// recording sink: a manager opens its input sink when it is made, and on a
// display of its own (xvfb-run) each connection closed last resets the X
// server, half a second per input.
class Machine {
public:
    Machine()
    {
        lumora::platform::InstallClockForTesting(&clock);
        lumora::platform::InstallInputSinkForTesting(&input);
    }

    lumora::platform::ManualClock clock{1000000000ull, true};
    lumora::platform::RecordingInputSink input;
};

Machine& TheMachine()
{
    static Machine* machine = new Machine();
    return *machine;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Machine& machine = TheMachine();
    lumora::platform::ManualClock& clock = machine.clock;
    if (size < 1 || size > 65536)
        return 0;
    machine.input.Clear();
    Reader in(data, size);
    Session session(in.U8());
    for (int operation = 0; operation < 64 && !in.Empty(); ++operation) {
        const uint8_t kind = in.U8();
        switch (kind & 7) {
        case 4: session.Step(kind >> 3); break;
        case 5: clock.Advance(static_cast<uint64_t>(in.U16()) * 1000); break;
        case 6: session.Request(in); break;
        case 7: session.ShareStep(); break;
        default: {
            bool udp = false;
            std::vector<uint8_t> message = ReadMessage(in, &udp);
            session.Receive(message, udp);
            break;
        }
        }
    }
    return 0;
}
