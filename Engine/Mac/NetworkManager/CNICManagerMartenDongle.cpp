/*
 * Implements the dongle-mode NIC manager: one pseudo interface whose address and readiness come
 * from the last pairing report stored by UpdateMartenNICInfo, and a join that asks the dongle to
 * pair and then polls that stored status. The report thread writes m_ePairingStatus and
 * m_nPseudoAddress while the joining thread reads them, so both are atomics. SetMartenDongle must
 * be called before a join, because without a dongle RequestPairing fails and the join returns
 * -302. The scan, environment, power and setting operations ignore their arguments and return
 * fixed values.
 */
#include "Engine/Mac/NetworkManager/CNICManagerMartenDongle.h"

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CMartenDongle.h"
#include "Engine/common/ControllerLog.h"
#include "Engine/common/MartenDongleProtocol.h"

namespace {
constexpr wchar_t kJoinName[] = L"CNICManagerMartenDongle::SetESSIDCore()";
constexpr int kResultPairingFailed = -302;
// Cancellation is a positive result, not a negative error code; it is still recorded through
// SetErrorCode.
constexpr int kResultCancelled = 1;
} // namespace

// The pseudo record is owned here and freed in the destructor; GetNICInfo reads only its m_nNICID.
CNICManagerMartenDongle::CNICManagerMartenDongle() : m_pPseudoNIC(new CNetworkAdapterInfoW()) {}

CNICManagerMartenDongle::~CNICManagerMartenDongle()
{
    delete m_pPseudoNIC;
    m_pPseudoNIC = nullptr;
}

int CNICManagerMartenDongle::Initialization(int, wchar_t*) { return 0; }
// There is always exactly one interface at index 0, whatever id or mode is passed.
int CNICManagerMartenDongle::EnumNetworkAdapterInfo() { return 1; }
int CNICManagerMartenDongle::GetNICCount() { return 1; }
int CNICManagerMartenDongle::GetNICIndexFromID(int) { return 0; }

int CNICManagerMartenDongle::GetNICInfo(int, CNetworkAdapterInfoW* out)
{
    if (!out)
        return 0;
    out->Clear();
    out->m_nNICID = m_pPseudoNIC->m_nNICID;
    // The stored word keeps the report's byte order; 0 means no address has been reported yet,
    // which gives the caller an invalid address while the call still returns 1.
    const uint32_t address = m_nPseudoAddress.load();
    if (address)
        out->m_cIPAddr.SetAddr(address);
    else
        out->m_cIPAddr.SetInvalid();
    return 1;
}

int CNICManagerMartenDongle::GetDefaultNIC() { return 0; }
// -2 for every call: the dongle reports no joined network name.
int CNICManagerMartenDongle::GetCurrentSSID(INICManagerOwner*, wchar_t*) { return -2; }

int CNICManagerMartenDongle::SetESSID(INICManagerOwner* owner, wchar_t*, int, int, wchar_t*, bool)
{
    return SetESSIDCore(owner);
}

int CNICManagerMartenDongle::SetESSID(INICManagerOwner* owner, wchar_t*, bool, int, int, wchar_t*, bool)
{
    return SetESSIDCore(owner);
}

bool CNICManagerMartenDongle::IsWiFiLinkDown() { return false; }
bool CNICManagerMartenDongle::DisconnectWirelessLAN() { return false; }

int CNICManagerMartenDongle::SetInputPassphrase(_TRVENGINE_PASSPHRASE_INFO*)
{
    // The pass phrase is never used; the result only says whether a dongle has been set.
    return m_pMartenDongle.load() ? 0 : -2;
}

void CNICManagerMartenDongle::SetMartenDongle(CMartenDongle* dongle) { m_pMartenDongle.store(dongle); }
int CNICManagerMartenDongle::ScanEnumESSID(INICManagerOwner*, unsigned int, unsigned int) { return 0; }
bool CNICManagerMartenDongle::GetRSSI(int*) { return false; }
int CNICManagerMartenDongle::SetNetworkEnv(int, int) { return 0; }
bool CNICManagerMartenDongle::IsRollUpFirstSearchCount() { return false; }

int CNICManagerMartenDongle::CheckNICState()
{
    // 0 means ready, which needs both an Established status and a non-zero address; a missing one
    // of the two gives 1.
    return (m_ePairingStatus.load() == kPairingEstablished && m_nPseudoAddress.load() != 0) ? 0 : 1;
}

int CNICManagerMartenDongle::CheckNICStateSelected() { return CheckNICState(); }
void CNICManagerMartenDongle::BackupFirstMediaConnectFlg() {}
int CNICManagerMartenDongle::IsRegisterNetworkSetting(_TRV_ENGINE_CHK_NETWORK_SETTING_INFO*) { return 0; }
int CNICManagerMartenDongle::DeleteNetworkSetting(_TRV_ENGINE_DEL_NETWORK_SETTING_INFO*) { return 0; }
int CNICManagerMartenDongle::CheckWLANPower(int, int, int*) { return 0; }
int CNICManagerMartenDongle::SetWLANPower(int, int, int) { return 0; }

int CNICManagerMartenDongle::CheckConnectESSID(wchar_t*, int, bool* connected, bool)
{
    if (connected)
        *connected = m_ePairingStatus.load() == kPairingEstablished;
    return 0;
}

void CNICManagerMartenDongle::UpdateMartenNICInfo(dongle_ctrl_command_data_pairing_status* status)
{
    if (!status)
        return;
    // The status is stored before the address; CheckNICState looks at both.
    m_ePairingStatus.store(static_cast<int>(status->pairingStatus));
    uint32_t word = 0;
    static_assert(sizeof word == sizeof status->pcAddress);
    // The address bytes are copied unchanged into the word; the static_assert stops compilation if
    // the field is not the size of a uint32_t.
    __builtin_memcpy(&word, status->pcAddress, sizeof word);
    m_nPseudoAddress.store(word);
}

CNICManager* CNICManagerMartenDongle::ClearNetworkAdapterIntoList() { return this; }

bool CNICManagerMartenDongle::RequestPairing()
{
    PJ_LOG(L"%ls Pre RequestPairingConnection", kJoinName);
    CMartenDongle* dongle = m_pMartenDongle.load();
    if (dongle) {
        // The dongle's image, audio and control channels are closed before every pairing request.
        dongle->DisconnectImagePcon();
        dongle->DisconnectAudioPcon();
        dongle->DisconnectVask();
    }
    PJ_LOG(L"%ls RequestPairingConnection", kJoinName);
    // Reset to Initial before the request, so the poll loop does not read an Established or Error
    // status left by an earlier pairing. The reset happens even when there is no dongle.
    m_ePairingStatus.store(kPairingInitial);
    return dongle && dongle->RequestPairingConnection() >= 0;
}

int CNICManagerMartenDongle::SetESSIDCore(INICManagerOwner* owner)
{
    // Up to kMaxRequests (2) requests. Each request polls at most 101 times at 100 ms, about 10 s,
    // so a full timeout takes about 20 s.
    for (int request = 1; request <= kMaxRequests; ++request) {
        if (!RequestPairing()) {
            SetErrorCode(kResultPairingFailed);
            return kResultPairingFailed;
        }
        for (int waits = 0;;) {
            // Cancellation is checked before each sleep, so a cancel takes effect within one poll
            // period.
            if (owner && owner->IsCancel()) {
                SetErrorCode(kResultCancelled);
                PJ_LOG(L"%ls Cancel!! ", kJoinName);
                return kResultCancelled;
            }
            CToolMac::Sleep(kPollPeriodMs);
            const int status = m_ePairingStatus.load();
            PJ_LOG(L"%ls Connected ? (m_ePairingStatus:%d)", kJoinName, status);
            if (status == kPairingEstablished) {
                PJ_LOG(L"%ls     OK", kJoinName);
                return 0;
            }
            // Error, Disconnected or any unknown status ends this request at once and moves on to
            // the next one; only Initial and Busy keep it polling.
            if (status != kPairingInitial && status != kPairingBusy) {
                PJ_LOG(L"%ls     NG", kJoinName);
                break;
            }
            PJ_LOG(L"%ls     Waiting...", kJoinName);
            if (++waits > kMaxWaitCount)
                break;
        }
        if (request < kMaxRequests)
            PJ_LOG(L"%ls RequestPairingConnection Retry (%d)", kJoinName, request);
    }
    PJ_LOG(L"%ls Timeout...", kJoinName);
    // Reached when both requests failed, either through a bad status or through running out of
    // waits.
    SetErrorCode(kResultPairingFailed);
    return kResultPairingFailed;
}
