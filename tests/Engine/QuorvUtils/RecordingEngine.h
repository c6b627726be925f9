#pragma once
// A recording engine double for the facade: every IEngine operation the
// facade calls is written down with copies of what it was handed (read for
// the size the facade announced, so AddressSanitizer sees a short block),
// answers come from a table, and the two callbacks the facade registers are
// kept so a test can play the engine's threads.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/QuorvUtils/QuorvUtilsTestHooks.h"
#include "Engine/common/EngineRecords.h"
#include "Engine/common/IEngine.h"
#include "Engine/common/TRVEngineSearchPrjInfo.h"

namespace quorv_test {

// One recorded engine call. The name is also the key into the result table, so calls under the
// same name share one configured result.
struct EngineCall {
    std::string name;
    // Only some overrides fill this, e.g. GetParametersInfo stores the id and then the announced
    // size, or -1 when the size pointer is null.
    std::vector<int> values;           // integer arguments in order
    // Empty when the pointer was null or the size was not positive; otherwise exactly as many
    // bytes as the facade announced.
    std::vector<uint8_t> bytes;        // the record handed over, as read
    // Filled only by the extended ConnectProjector; every other call leaves it empty.
    std::wstring text;                 // a text handed over
};

class RecordingEngine : public IEngine {
public:
    // Installing returns the engine that was in place, so nested instances unwind correctly only
    // if they are destroyed in reverse order of construction.
    RecordingEngine() { m_previous = InstallQuorvUtilsEngineForTesting(this); }
    ~RecordingEngine() override { InstallQuorvUtilsEngineForTesting(m_previous); }

    // ---- answers
    void SetResult(const std::string& operation, int result)
    {
        // Every later call under this name returns the value until it is set again; setting it
        // twice keeps the last value.
        std::lock_guard<std::mutex> lock(m_lock);
        m_results[operation] = result;
    }
    // Copied into nData of the block only when GetParametersInfo succeeds for PARAM_AUDIODRIVER
    // with an announced size of at least 16.
    int audioDriverState = 0;
    // When false, CreateNICList hands back a null list but still records the call and returns its
    // configured result.
    bool returnNicList = true;
    // Turned into list entries in this order, so the facade sees them as listed here.
    std::vector<std::pair<uint32_t, bool>> nics; // id, Wi-Fi flag
    int wlanFlags = 0;        // written by CheckWLANPower unless leaveFlagsUntouched
    bool leaveFlagsUntouched = false;

    // ---- what happened
    std::vector<EngineCall> Calls() const
    {
        // Returns a copy taken under the lock, so a test can iterate it while callbacks on other
        // threads keep recording.
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    // Names in call order, which is what order assertions compare against.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& call : Calls())
            names.push_back(call.name);
        return names;
    }
    // Filters one snapshot taken by Calls, so the result cannot change while it is being built.
    std::vector<EngineCall> CallsNamed(const std::string& name) const
    {
        std::vector<EngineCall> found;
        for (const auto& call : Calls())
            if (call.name == name)
                found.push_back(call);
        return found;
    }
    // Drops only the record; results, callbacks, freedLists and the other public settings stay as
    // they are.
    void ClearCalls()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.clear();
    }
    // Counts every FreeAllocMemory call whatever pointer it receives, and ClearCalls does not
    // reset it.
    int freedLists = 0;
    // Stays -1 until the first CheckWLANPower call, then holds the value the facade passed in
    // before the override overwrites it.
    int flagsSeenByCheckWLANPower = -1;

    // The callbacks as the facade registered them.
    EngineClientCallback statusCallback = nullptr;
    // Handed back as the last argument of every FireStatus call.
    void* statusUser = nullptr;
    TRVEngineSearchCallback searchCallback = nullptr;
    void* searchUser = nullptr;

    // Calls the stored callback directly on the calling thread; a successful Initialize must have
    // stored it first.
    int FireStatus(int event, void* data, int size) { return statusCallback(event, data, size, statusUser); }
    // Needs a prior StartSearchProjector to have stored searchCallback.
    int FireSearch(int event, void* data) { return searchCallback(event, data, searchUser); }

    // ---- IEngine
    int Destroy() override { return Record("Destroy"); }
    // The whole init record is copied before anything else, so a test can compare it byte for
    // byte.
    int Initialize(_ENGINE_INITINFO* info) override
    {
        std::vector<uint8_t> bytes(sizeof *info);
        std::memcpy(bytes.data(), info, sizeof *info);
        const int result = Record("Initialize", {}, bytes);
        // The callback is kept only on success, so a refused Initialize leaves any earlier
        // callback in place.
        if (result == 0) {
            statusCallback = info->pfnCallback;
            statusUser = info->pCallbackUser;
        }
        return result;
    }
    // Counts and frees before recording; std::free matches the calloc in CreateNICList.
    int FreeAllocMemory(void* memory) override
    {
        ++freedLists;
        std::free(memory);
        return Record("FreeAllocMemory");
    }
    int GetParametersInfo(int id, void* block, int* size) override
    {
        // The block is read for the size the facade announced rather than for the struct size, so
        // a block shorter than announced shows up under AddressSanitizer.
        const int result = Record("GetParametersInfo", {id, size ? *size : -1}, Bytes(block, size ? *size : 0));
        if (result == 0 && id == PARAM_AUDIODRIVER && block && size && *size >= 16) {
            auto* common = static_cast<TRVENGINE_PARAMINFO_COMMONDATA*>(block);
            common->nData = audioDriverState;
        }
        return result;
    }
    int SetParametersInfo(int id, void* block, int size) override
    {
        return Record("SetParametersInfo", {id, size}, Bytes(block, size));
    }
    int GetFindMode(int*) override { return Record("GetFindMode"); }
    // The call is recorded first, so a configured failure still hands out a list when
    // returnNicList is true; the facade has to ignore it on its own.
    int CreateNICList(_TRVENGINE_NICLIST** list) override
    {
        const int result = Record("CreateNICList");
        if (!returnNicList) {
            *list = nullptr;
            return result;
        }
        const size_t count = nics.size();
        // Header bytes up to stNICInfo plus one entry per NIC, with at least one entry so an empty
        // list still has room; e.g. two NICs give offsetof + 2 * sizeof entry.
        const size_t size = offsetof(_TRVENGINE_NICLIST, stNICInfo) + sizeof(_TRVENGINE_NICINFO) * (count ? count : 1);
        auto* made = static_cast<_TRVENGINE_NICLIST*>(std::calloc(1, size));
        // nSize carries the full allocation while nCount carries the real count, which is 0 for an
        // empty list even though one slot exists.
        made->nSize = static_cast<uint32_t>(size);
        made->nCount = static_cast<uint32_t>(count);
        auto* entries = reinterpret_cast<uint8_t*>(made) + offsetof(_TRVENGINE_NICLIST, stNICInfo);
        for (size_t i = 0; i < count; ++i) {
            _TRVENGINE_NICINFO entry{};
            entry.nSize = sizeof entry;
            entry.nNICID = nics[i].first;
            entry.bWireless = nics[i].second ? 1 : 0;
            // Each entry is placed by byte offset i * sizeof entry from stNICInfo.
            std::memcpy(entries + i * sizeof entry, &entry, sizeof entry);
        }
        *list = made;
        return result;
    }
    int EnableDisableNIC(int, bool) override { return Record("EnableDisableNIC"); }
    int SetTRVNetworkEnv(int kind, int nicId) override { return Record("SetTRVNetworkEnv", {kind, nicId}); }
    int CreateSSIDList(_TRVENGINE_SSIDLIST**) override { return Record("CreateSSIDList"); }
    int CheckWLANPower(int nicId, int kind, int* flags) override
    {
        // Read before the write below, so a test can see the facade's starting value of the flags
        // word.
        flagsSeenByCheckWLANPower = *flags;
        const int result = Record("CheckWLANPower", {nicId, kind, *flags});
        if (!leaveFlagsUntouched)
            *flags = wlanFlags;
        return result;
    }
    int SetWLANPower(int, int, int) override { return Record("SetWLANPower"); }
    int GetCurrentSSID(wchar_t*) override { return Record("GetCurrentSSID"); }
    int SetSSID(wchar_t*) override { return Record("SetSSID"); }
    void DisconnectWirelessLAN() override { Record("DisconnectWirelessLAN"); }
    int SetInputPassphrase(_TRVENGINE_PASSPHRASE_INFO*) override { return Record("SetInputPassphrase"); }
    // The callback is stored even when the configured result is a failure.
    int StartSearchProjector(int mode, bool onlyManual, TRVEngineSearchCallback callback, void* user) override
    {
        searchCallback = callback;
        searchUser = user;
        return Record("StartSearchProjector", {mode, onlyManual ? 1 : 0});
    }
    int EndSearchProjector() override { return Record("EndSearchProjector"); }
    int AddSearchProjector(_TRVENGINE_SEARCHPRJ_INFO* info) override
    {
        // Reads sizeof *info bytes, i.e. the full target record the facade handed over.
        return Record("AddSearchProjector", {}, Bytes(info, sizeof *info));
    }
    int DeleteSearchProjector(_TRVENGINE_SEARCHPRJ_INFO* info) override
    {
        // Records only whether a target was given: 0 means the facade passed null.
        return Record("DeleteSearchProjector", {info ? 1 : 0});
    }
    int DeleteProjectorInfo(int) override { return Record("DeleteProjectorInfo"); }
    int CreateSearchProjectorList(_TRVENGINE_SEARCHPRJ_RETINFOLIST**) override { return Record("CreateSearchProjectorList"); }
    int AnalysisSearchInfo(_TRVENGINE_SEARCHPRJ_INFO*) override { return Record("AnalysisSearchInfo"); }
    int CreateDisplayInfoList(_ENGINE_DISPLAYINFOLIST**) override { return Record("CreateDisplayInfoList"); }
    int CreateDisplayImage(int, void**, tagSIZE*, int*, int*) override { return Record("CreateDisplayImage"); }
    int IsRegisterNetworkSetting(_TRV_ENGINE_CHK_NETWORK_SETTING_INFO*) override { return Record("IsRegisterNetworkSetting"); }
    int DeleteNetworkSetting(_TRV_ENGINE_DEL_NETWORK_SETTING_INFO*) override { return Record("DeleteNetworkSetting"); }
    int RequestDisplayKeyword(int) override { return Record("RequestDisplayKeyword"); }
    // Recorded as "ConnectProjectorList" so its calls and configured result stay apart from the
    // extended overload, which records as "ConnectProjector".
    int ConnectProjector(_TRVENGINE_CONNECTPROJLIST*, wchar_t*) override { return Record("ConnectProjectorList"); }
    int DisConnectProjector(_TRVENGINE_CONNECTPROJLIST* list, int flag) override
    {
        // 0 in the first value means the facade passed no list.
        return Record("DisConnectProjector", {list ? 1 : 0, flag});
    }
    int SetProjectionMode(int projectorId, int mode) override { return Record("SetProjectionMode", {projectorId, mode}); }
    int GetProjectionMode(int, int*) override { return Record("GetProjectionMode"); }
    int IsWebRTCMode(int, bool*) override { return Record("IsWebRTCMode"); }
    int GetWebRTCEncodeMethod(int, int*) override { return Record("GetWebRTCEncodeMethod"); }
    int SetUserMode(int, wchar_t*) override { return Record("SetUserMode"); }
    int SetProjectionModeOtherUser(unsigned int, int, int) override { return Record("SetProjectionModeOtherUser"); }
    int DisConnectProjectorOtherUser(unsigned int, _TRVENGINE_CONNECTPROJLIST*) override { return Record("DisConnectProjectorOtherUser"); }
    int SetSendRequestThumbnailInformation(_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA*) override { return Record("SetSendRequestThumbnailInformation"); }
    int SetSendRequestDeliveryInformation(_TRVENGINE_CONTROL_DELIVERY*) override { return Record("SetSendRequestDeliveryInformation"); }
    int SetRequestClientScreenLokStatus(unsigned int) override { return Record("SetRequestClientScreenLokStatus"); }
    int GetRequestClientScreenLokStatus(unsigned int*) override { return Record("GetRequestClientScreenLokStatus"); }
    int FWEngineInitialize(int, int, wchar_t*, wchar_t*, wchar_t*) override { return Record("FWEngineInitialize"); }
    int SetFirewall(bool) override { return Record("SetFirewall"); }
    int IsFirewall(int*, bool*) override { return Record("IsFirewall"); }
    int RecovaryFirewall(bool) override { return Record("RecovaryFirewall"); }
    int GetSendImageBufferSize(_TRVENGINE_CONNECTPROJ_IDLIST*, int*, int*) override { return Record("GetSendImageBufferSize"); }
    int StartMovieSending(int, MovieSendingStatusCallback, void*) override { return Record("StartMovieSending"); }
    int EndMovieSending() override { return Record("EndMovieSending"); }
    int OpenMovieSendingFile(wchar_t*, bool) override { return Record("OpenMovieSendingFile"); }
    int CloseMovieSendingFile() override { return Record("CloseMovieSendingFile"); }
    int SetMovieSendingControl(int, unsigned long long) override { return Record("SetMovieSendingControl"); }
    int IsSupportedMovieSendingFile(wchar_t*) override { return Record("IsSupportedMovieSendingFile"); }
    int GetMediaFormatInfo(wchar_t*, _TRVENGINE_FORMAT_MEDIAINFO*) override { return Record("GetMediaFormatInfo"); }
    int SendXCMQRCommand(int, int) override { return Record("SendXCMQRCommand"); }
    int SendProjectorCommand(int, int, void*, int) override { return Record("SendProjectorCommand"); }
    int SendXCMQRWithIp(wchar_t*, char*) override { return Record("SendXCMQRWithIp"); }
    int ConnectProjector(_TRVENGINE_CONNECTPROJLIST_EX* ex, wchar_t* userName) override
    {
        // The extended list, then the connect list it points to.
        std::vector<uint8_t> bytes = Bytes(ex, sizeof *ex);
        // The pointed-to list is appended after the extended record; the tests expect that prefix
        // to be 24 bytes and skip it to reach the list.
        std::vector<uint8_t> list = Bytes(ex->pConnectList, sizeof *ex->pConnectList);
        bytes.insert(bytes.end(), list.begin(), list.end());
        // The value records whether an external buffer was supplied, and a null user name becomes
        // empty text.
        EngineCall call{"ConnectProjector", {ex->pExternalBufferInfo ? 1 : 0}, bytes, userName ? userName : L""};
        return Record(std::move(call));
    }
    int UpdateExternalBufferInfo(_TRVENGINE_EXTERNAL_BUFFERINFO*) override { return Record("UpdateExternalBufferInfo"); }
    int SetMartenDongleStatus(int) override { return Record("SetMartenDongleStatus"); }

private:
    // A null pointer or a size of zero or less gives an empty vector, so negative announced sizes
    // never reach memcpy.
    static std::vector<uint8_t> Bytes(const void* data, int size)
    {
        std::vector<uint8_t> bytes;
        if (data && size > 0) {
            bytes.resize(static_cast<size_t>(size));
            std::memcpy(bytes.data(), data, bytes.size());
        }
        return bytes;
    }
    int Record(const std::string& name, std::vector<int> values = {}, std::vector<uint8_t> bytes = {})
    {
        // Plain calls record no text.
        return Record(EngineCall{name, std::move(values), std::move(bytes), L""});
    }
    int Record(EngineCall call)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Looked up before the move below, because call.name is moved into the vector afterwards.
        const auto found = m_results.find(call.name);
        m_calls.push_back(std::move(call));
        return found == m_results.end() ? 0 : found->second;
    }

    // Mutable so the const Calls can lock it.
    mutable std::mutex m_lock;
    std::map<std::string, int> m_results;
    std::vector<EngineCall> m_calls;
    // The engine installed before this one, put back by the destructor.
    IEngine* m_previous = nullptr;
};

// Byte helpers for records written and read by offset.
inline int32_t I32At(const std::vector<uint8_t>& bytes, size_t offset)
{
    // memcpy avoids misaligned reads; the caller must make sure offset + 4 lies within the vector.
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}
// Reads at most the given number of wide characters and stops at the first zero, so a full field
// without a terminator yields all of its characters.
inline std::wstring TextAt(const std::vector<uint8_t>& bytes, size_t offset, size_t characters)
{
    std::wstring text;
    for (size_t i = 0; i < characters; ++i) {
        wchar_t c;
        std::memcpy(&c, bytes.data() + offset + i * sizeof(wchar_t), sizeof c);
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

} // namespace quorv_test
