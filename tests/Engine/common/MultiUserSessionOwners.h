/*
 * Multi-user session owners for tests: the manager and the projector turn each call they are asked
 * for into one text line in a CallLog shared by reference. A test can then check the order and
 * arguments of calls. Queries are answered from public fields the test sets beforehand. The
 * manager's Analysis calls return per-name results from its results map, and each class answers
 * its TRV10 interface query with itself. The CallLog passed to either constructor must outlive the
 * object, since only a reference is kept.
 */
#pragma once
// Doubles of the multi-user owners: a manager with a real user list, scripted
// handler results and a log of the calls it received; a projector whose
// answers are fields the test sets, logging what the client asks it to do.
// The projector's key exchange runs through a real counter-mode encoder when
// the test gives it one.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/common/CEncoder.h"
#include "Engine/common/CUserInfoList.h"
#include "RecordingSessionOwners.h"
#include "Engine/common/SessionOwnersTRV10.h"

namespace lumora::test {

// Calls in the order they arrived, with their arguments as text.
class CallLog {
public:
    // Takes the text by value and moves it in, so a caller's temporary string is not copied twice.
    void Add(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    // Returns a copy taken under the lock, so a test can compare or iterate it while other threads
    // keep adding.
    std::vector<std::string> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Counts entries that start with the prefix: rfind from position 0 only matches there. With
    // prefix "AfterConnect", both "AfterConnect 0" and "AfterConnect 1" count.
    int Count(const std::string& prefix) const
    {
        std::lock_guard lock(m_mutex);
        int count = 0;
        for (const auto& call : m_calls)
            count += call.rfind(prefix, 0) == 0;
        return count;
    }
    // Exact whole-entry match, unlike Count; "AfterConnect" alone does not match "AfterConnect 1".
    bool Has(const std::string& call) const
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_calls)
            if (entry == call)
                return true;
        return false;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    // Mutable so the const readers can still lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// Both session-manager roles live in one object, so the plain and TRV10 views share the same
// fields and log.
class MultiUserManager : public RecordingSessionManager, public ISessionProjectorManagerTRV10 {
public:
    explicit MultiUserManager(CallLog& log) : m_log(log) {}

    // Returns itself, so code that asks for the TRV10 manager reaches the same object and state.
    ISessionProjectorManagerTRV10* GetProjectorManagerTRV10() override { return this; }
    bool IsEndFlg() override { return endFlag; }

    // With hasUserList false the caller gets null, which lets a test cover the no-list path.
    CUserInfoList* GetUserInfoList() override { return hasUserList ? &users : nullptr; }
    PROJECTOR_INFO_LIST GetProjectorInfoList() override { return projectors; }
    void ChkUserModeRequest() override { m_log.Add("ChkUserModeRequest"); }
    int GetUseConnectUserMode() override { return connectUserMode; }
    void ConnectCancel() override { m_log.Add("ConnectCancel"); }
    int AfterConnect(bool reconnected) override
    {
        m_log.Add(std::string("AfterConnect ") + (reconnected ? "1" : "0"));
        return 0;
    }
    // Logs the status as its integer value and stores it, so a later GetTRV10ConnectStatus returns
    // the last status reported.
    int ReportSessionStatus(ManagerStatus status) override
    {
        m_log.Add("ReportSessionStatus " + std::to_string(static_cast<int>(status)));
        trv10Status = static_cast<int>(status);
        return 0;
    }
    ManagerStatus GetTRV10ConnectStatus() override { return static_cast<ManagerStatus>(trv10Status); }
    bool IsConnecting() override { return connecting; }
    bool IsHasControlPad() override { return hasControlPad; }
    void SetCurrentStatusOfMyself(const VASK_USER_ID_LIST* active) override
    {
        m_log.Add("SetCurrentStatusOfMyself " + std::to_string(active ? active->size() : 0));
    }
    void NotifyNowProjectionModeToModerator() override { m_log.Add("NotifyNowProjectionModeToModerator"); }
    int SetProjectionModeParameterSub(int value, int sub) override
    {
        m_log.Add("SetProjectionModeParameterSub " + std::to_string(value) + " " + std::to_string(sub));
        return 0;
    }
    // Dereferences user, active and reserve without checks, so callers must pass all three
    // non-null; the line reads sequence, user ID and the two list sizes.
    int AnalysisAcceptUpdateActiveList(ISessionProjector*, uint32_t sequence, VASK_USER_ID* user,
                                       VASK_USER_ID_LIST* active, VASK_USER_ID_LIST* reserve) override
    {
        return Scripted("AnalysisAcceptUpdateActiveList " + std::to_string(sequence) + " " +
                        std::to_string(user->uniqueID) + " " + std::to_string(active->size()) + " " +
                        std::to_string(reserve->size()));
    }
    int AnalysisRejectUpdateActiveList(ISessionProjector*, uint32_t a, int b, int c) override
    {
        return Scripted("AnalysisRejectUpdateActiveList " + Numbers(a, b, c));
    }
    int AnalysisAcceptMirrorUpdateActiveList(ISessionProjector*, uint32_t sequence, VASK_USER_ID* user,
                                             VASK_USER_ID_LIST* active, VASK_USER_ID_LIST* reserve) override
    {
        return Scripted("AnalysisAcceptMirrorUpdateActiveList " + std::to_string(sequence) + " " +
                        std::to_string(user->uniqueID) + " " + std::to_string(active->size()) + " " +
                        std::to_string(reserve->size()));
    }
    int AnalysisRejectMirrorUpdateActiveList(ISessionProjector*, uint32_t a, int b, int c) override
    {
        return Scripted("AnalysisRejectMirrorUpdateActiveList " + Numbers(a, b, c));
    }
    int AnalysisAcceptModeration(ISessionProjector*) override { return Scripted("AnalysisAcceptModeration"); }
    int AnalysisRejectModeration(ISessionProjector*, int category, int cause) override
    {
        return Scripted("AnalysisRejectModeration " + std::to_string(category) + " " + std::to_string(cause));
    }
    // The text lists flags, code, every element of word in order, then lastByte, and marks only
    // whether invoice and octets were given, not their contents.
    int AnalysisU2UCommand(ISessionProjector*, vask_records::e_command_u2u_command* r, VASK_INVOICE* invoice,
                           VASK_OCTET_STRING* octets) override
    {
        std::string text = "AnalysisU2UCommand " + std::to_string(r->flags) + " " + std::to_string(r->code);
        for (uint32_t word : r->word)
            text += " " + std::to_string(word);
        text += " " + std::to_string(r->lastByte) + (invoice ? " invoice" : "") + (octets ? " octets" : "");
        return Scripted(text);
    }
    // Null lists show as "null" through Size, so "AnalysisUserList 5 2 null 3 1" means the reserve
    // list was absent and firstUser was set.
    int AnalysisUserList(ISessionProjector*, uint32_t sequence, VASK_USER_ID_LIST* active,
                         VASK_USER_ID_LIST* reserve, VASK_USER_ID_LIST* all, bool firstUser) override
    {
        return Scripted("AnalysisUserList " + std::to_string(sequence) + " " + Size(active) + " " + Size(reserve) +
                        " " + Size(all) + " " + (firstUser ? "1" : "0"));
    }
    // Only the mode field of the record is logged, or "null" when none was passed.
    int SetRWDControlModeInfo(ISessionProjector*, VASK_RWD_CONTROL_MODE* mode) override
    {
        return Scripted("SetRWDControlModeInfo " + (mode ? std::to_string(mode->mode) : std::string("null")));
    }
    int AnalysisRWDControlMode(ISessionProjector*, VASK_RWD_CONTROL_MODE* mode, bool fromReply) override
    {
        return Scripted("AnalysisRWDControlMode " + (mode ? std::to_string(mode->mode) : std::string("null")) +
                        (fromReply ? " 1" : " 0"));
    }
    int AnalysisRecvDisconnectCmd(ISessionProjector*, int reply, int category, int cause) override
    {
        return Scripted("AnalysisRecvDisconnectCmd " + Numbers(reply, category, cause));
    }
    int AnalysisDeliveryData(ISessionProjector*, vask_records::e_command_delivery_data* r, VASK_OCTET_STRING* octets,
                             bool udp) override
    {
        return Scripted("AnalysisDeliveryData " + Numbers(r->word[0], r->word[1], r->word[2]) + " " +
                        std::to_string(r->word[3]) + " " + std::to_string(r->byte1) + " " + std::to_string(r->byte2) +
                        (octets ? " octets" : "") + (udp ? " udp" : ""));
    }
    int AnalysisControlDelivery(ISessionProjector*, vask_records::e_command_control_delivery* r) override
    {
        return Scripted("AnalysisControlDelivery " + Numbers(r->sequenceNumber, r->byte1, r->byte2) + " " +
                        Numbers(r->half1, r->half2, r->half3) + " " + std::to_string(r->lastByte));
    }
    int AnalysisNotifyDeliveryData(ISessionProjector*, vask_records::e_command_notify_delivery* r) override
    {
        return Scripted("AnalysisNotifyDeliveryData " + Numbers(r->word1, r->word2, r->word3) + " " +
                        Numbers(r->byte, r->word4, r->word5));
    }
    int AnalysisReplyProjectorLogs(ISessionProjector*, vask_records::e_command_reply_projector_logs* r) override
    {
        return Scripted("AnalysisReplyProjectorLogs " + std::to_string(r->word1) + " " + std::to_string(r->word2));
    }
    int AnalysisProjectorLogs(ISessionProjector*, vask_records::e_command_send_projector_logs* r,
                              VASK_OCTET_STRING* octets) override
    {
        return Scripted("AnalysisProjectorLogs " + Numbers(r->word1, r->word2, r->word3) + (octets ? " octets" : ""));
    }
    // The thumbnail and image-delivery flags round-trip through plain fields without logging.
    void SetSupportRWDThumbnailFlg(bool value) override { thumbnail = value; }
    void SetSupportRWDImageDeliveryFlg(bool value) override { imageDelivery = value; }
    bool GetSupportRWDThumbnailFlg() override { return thumbnail; }
    bool GetSupportRWDImageDeliveryFlg() override { return imageDelivery; }
    void SetUseRWDShareInformationEncryption(bool value) override
    {
        m_log.Add(std::string("SetUseRWDShareInformationEncryption ") + (value ? "1" : "0"));
    }

    // Results by call name (the text before the first space); 0 otherwise.
    std::map<std::string, int> results;
    // A real user list, returned by GetUserInfoList while hasUserList is true.
    CUserInfoList users;
    bool hasUserList = true;
    PROJECTOR_INFO_LIST projectors;
    int connectUserMode = 0;
    // Holds the ManagerStatus as int; written by ReportSessionStatus and readable or presettable
    // by the test.
    int trv10Status = 0;
    bool connecting = false;
    bool hasControlPad = false;
    bool endFlag = false;
    bool thumbnail = false;
    bool imageDelivery = false;

private:
    // Joins three numbers of any to_string-able types with single spaces.
    template <typename A, typename B, typename C>
    static std::string Numbers(A a, B b, C c)
    {
        return std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
    }
    static std::string Size(const VASK_USER_ID_LIST* list) { return list ? std::to_string(list->size()) : "null"; }
    // Logs the full text, then looks up the call name before the first space.
    // "AnalysisRejectModeration 3 7" uses the key "AnalysisRejectModeration"; text with no space
    // uses the whole string, since substr to npos takes all. Unlisted names return 0.
    int Scripted(const std::string& call)
    {
        m_log.Add(call);
        const auto found = results.find(call.substr(0, call.find(' ')));
        return found == results.end() ? 0 : found->second;
    }

    CallLog& m_log;
};

// Both projector roles in one object; setters that matter to the client are logged, and getters
// read public fields.
class MultiUserProjector : public RecordingSessionProjector, public ISessionProjectorTRV10 {
public:
    explicit MultiUserProjector(CallLog& log) : m_log(log) {}

    ISessionProjectorTRV10* GetProjectorTRV10() override { return this; }

    bool GetTRV10MasterPrj() override { return master; }
    int GetRWDVersion() override { return rwdVersion; }
    // The key and signature come from the encoder when one is set; otherwise they are null.
    const char* GetPublicKey() override { return encoder ? encoder->getPublicKey() : nullptr; }
    const unsigned char* GetSignature() override { return encoder ? encoder->getSignature() : nullptr; }
    // After the encoder takes the client random, RC, RS and TK are copied from it, so the getters
    // below return encoder-derived values. Without an encoder they keep whatever the test put in
    // the fields.
    void UpdateClientRandom(unsigned char* data, unsigned int length) override
    {
        m_log.Add("UpdateClientRandom " + std::to_string(length));
        if (encoder) {
            encoder->updateClientRandom(data, length);
            rc = encoder->getRC();
            rs = encoder->getRS();
            tk = encoder->getTK();
        }
    }
    // With an encoder the result is whether it decrypted the DEK; without one it is the test's
    // dekAccepted.
    bool UpdateDEK(unsigned char* data, int length) override
    {
        m_log.Add("UpdateDEK " + std::to_string(length));
        return encoder ? encoder->decryptDEK(data, length) : dekAccepted;
    }
    uint64_t GetRC() override { return rc; }
    uint64_t GetRS() override { return rs; }
    uint64_t GetTK() override { return tk; }
    int GetEncryptType(bool) override { return encryptType; }
    // Only the key's first byte is logged, since the length is not passed. Type 2 with a key
    // starting 17 and keep set logs "SetEncryptInfo 2 key 1 17".
    int SetEncryptInfo(int type, unsigned char* key, bool keep) override
    {
        std::string text = "SetEncryptInfo " + std::to_string(type) + (key ? " key" : " nokey") + (keep ? " 1" : " 0");
        if (key)
            text += " " + std::to_string(key[0]);
        m_log.Add(text);
        return 0;
    }
    // Copies exactly length bytes; a zero length leaves the password empty, so
    // HasModeratorPassword turns false.
    void SetModeratorPassword(unsigned int length, unsigned char* bytes) override
    {
        moderatorPassword.assign(bytes, bytes + length);
    }
    bool HasModeratorPassword() override { return !moderatorPassword.empty(); }
    void SetSharedWBPinCode(unsigned int length, unsigned char* bytes) override { pin.assign(bytes, bytes + length); }
    // Writes pin.size() bytes into out with no bound, so out must be that large; the size is
    // returned even for a null out, so a caller can ask the length first.
    unsigned int GetSharedWBPinCode(unsigned char* out) override
    {
        if (out && !pin.empty())
            std::memcpy(out, pin.data(), pin.size());
        return static_cast<unsigned int>(pin.size());
    }
    bool IsAllowFCN() override { return allowFcn; }
    // Fixed answers, not fields, so every caller sees protocol 1, type 2, version 3 and port
    // 50100.
    void GetUseFCNInfo(int* protocol, int* connType, int* version, int* port) override
    {
        *protocol = 1;
        *connType = 2;
        *version = 3;
        *port = 50100;
    }
    void SetUseFCNInfo(int protocol, int connType, int version, int port, int devices) override
    {
        m_log.Add("SetUseFCNInfo " + std::to_string(protocol) + " " + std::to_string(connType) + " " +
                  std::to_string(version) + " " + std::to_string(port) + " " + std::to_string(devices));
    }
    int GetUseFcvnMultiTouchFlg() override { return multiTouch; }
    int GetConnectMaxUserNum() override { return maxUsers; }
    int GetAudioRAW_Frequency() override { return audioRate; }
    int GetAudioRAW_Quantize() override { return audioBits; }
    int GetAudioRAW_Channel() override { return audioChannels; }
    int GetMinimumSettingImageWidth(int) override { return 640; }
    int GetMinimumSettingImageHeight(int) override { return 480; }
    bool IsRequiredDynamicClientResolution() override { return dynamicResolution; }
    void RequireDynamicClientResolution(bool value) override { dynamicResolution = value; }
    unsigned char GetClientResolution() override { return clientResolution; }
    void SetClientResolution(unsigned char id) override { clientResolution = id; }
    unsigned char GetMultiClientResolution() override { return multiClientResolution; }
    void SetMultiClientResolution(unsigned char id) override { multiClientResolution = id; }
    void SetMultiHighResoMode(bool value) override { multiHighReso = value; }
    int GetClientResolutionStatus() override { return clientResolutionStatus; }
    void SetClientResolutionStatus(int status) override { clientResolutionStatus = status; }
    // Derives the size from the ID: ID 3 gives 1283 by 803. It never reports an unknown ID.
    bool GetClientResolutionSize(unsigned char id, int* width, int* height) override
    {
        *width = 1280 + id;
        *height = 800 + id;
        return true;
    }
    // Logs the flag and both numbers; the projector keeps no reconnect state.
    void SetWaitReconnect(bool wait, int a, int b) override
    {
        m_log.Add(std::string("SetWaitReconnect ") + (wait ? "1 " : "0 ") + std::to_string(a) + " " +
                  std::to_string(b));
    }
    void SetNonSendPconDataFlg(bool value) override
    {
        m_log.Add(std::string("SetNonSendPconDataFlg ") + (value ? "1" : "0"));
    }
    void SetPicturePartition(int partition) override { m_log.Add("SetPicturePartition " + std::to_string(partition)); }
    void ReceiveServerControl(int state) override { m_log.Add("ReceiveServerControl " + std::to_string(state)); }
    int SetProjectionMode(int mode) override
    {
        m_log.Add("SetProjectionMode " + std::to_string(mode));
        return 0;
    }

    bool master = true;
    int rwdVersion = 2;
    CEncoder* encoder = nullptr; // not owned
    bool dekAccepted = true;
    // Overwritten by UpdateClientRandom when an encoder is set; otherwise these are whatever the
    // test assigns.
    uint64_t rc = 0, rs = 0, tk = 0;
    int encryptType = 0;
    // Filled by SetModeratorPassword; a non-empty value makes HasModeratorPassword true.
    std::vector<unsigned char> moderatorPassword;
    // Filled by SetSharedWBPinCode and copied out by GetSharedWBPinCode.
    std::vector<unsigned char> pin;
    bool allowFcn = false;
    int multiTouch = 0;
    // Returned by GetConnectMaxUserNum; the default of 4 holds unless the test changes it.
    int maxUsers = 4;
    int audioRate = 44100;
    int audioBits = 16;
    int audioChannels = 2;
    bool dynamicResolution = false;
    unsigned char clientResolution = 0;
    unsigned char multiClientResolution = 0;
    bool multiHighReso = false;
    int clientResolutionStatus = 0;

private:
    CallLog& m_log;
};

} // namespace lumora::test
