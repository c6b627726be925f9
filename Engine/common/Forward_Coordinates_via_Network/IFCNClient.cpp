/*
 * Holds the base client's configuration. Init checks its arguments in a fixed order and stores
 * them only when all pass. SetPrjSupportInfo records the projector's capability flags and limits,
 * then runs SelectUseFCNVersion, whose outcome fixes the protocol and connect type that
 * GetUseFCNInfo reports. Most module hooks do nothing and return 0.
 */
#include "Engine/common/Forward_Coordinates_via_Network/IFCNClient.h"
#include "Engine/common/LogSite.h"

#include <cstring>

#include "Engine/common/CLogManager.h"

// Expects a kFunction array in the calling scope, and LOG_AT(kFunction) fills the format's first
// specifiers.
#define FCN_LOG(format, ...)                                                                                        \
    do {                                                                                                            \
        if (g_pPrjControllerLog)                                                                                    \
            g_pPrjControllerLog->outW(format, LOG_AT(kFunction), ##__VA_ARGS__);                                    \
    } while (0)

IFCNClient::IFCNClient() = default;
IFCNClient::~IFCNClient() = default;

int IFCNClient::Init(int projectorId, CIPAddress& computerAddress, CIPAddress& projectorAddress, int port,
                     int encryptType, unsigned char* key, IFCNTranslater* translater, int maxX, int maxY,
                     bool sendIdentifier, unsigned int identifier, bool displayFlag, int displayX, int displayY,
                     int displayWidth, int displayHeight, unsigned long long rc, unsigned long long rs,
                     unsigned char* dek)
{
    // Checks run in order and the first failure returns: -1 id, -2 and -3 addresses, -4 port, -5
    // no key for a nonzero encryption type, -6 translater, -7 maxima. Nothing is stored on
    // failure.
    if (projectorId < 0)
        return -1;
    if (!computerAddress.IsValid())
        return -2;
    if (!projectorAddress.IsValid())
        return -3;
    if (port < 0)
        return -4;
    if (encryptType != 0 && !key)
        return -5;
    if (!translater)
        return -6;
    if (maxX <= 0 || maxY <= 0)
        return -7;
    m_bInitialized = true;
    m_nProjectorID = projectorId;
    m_cComputerAddress.Copy(computerAddress);
    m_cProjectorAddress.Copy(projectorAddress);
    m_nPort = port;
    m_nEncryptType = encryptType;
    // Eight key bytes are copied from the caller's buffer; without a key the earlier bytes stay.
    if (key)
        std::memcpy(m_ucKey, key, sizeof m_ucKey);
    m_pTranslater = translater;
    m_nMaxX = maxX;
    m_nMaxY = maxY;
    m_bSendIdentifier = sendIdentifier;
    m_unIdentifier = identifier;
    m_bDisplayFlag = displayFlag;
    m_nDisplay[0] = displayX;
    m_nDisplay[1] = displayY;
    m_nDisplay[2] = displayWidth;
    m_nDisplay[3] = displayHeight;
    m_ullRC = rc;
    m_ullRS = rs;
    // Sixteen bytes are copied when dek is given; otherwise the previous contents stay.
    if (dek)
        std::memcpy(m_ucDEK, dek, sizeof m_ucDEK);
    return 0;
}

void IFCNClient::SetFCNRunStatus(bool run) { m_bRunStatus.store(run); }
void IFCNClient::SetApplicationType(int type) { m_nApplicationType = type; }
// Only the type is recorded.
int IFCNClient::LaunchModule(int, int type, bool)
{
    m_nApplicationType = type;
    return 0;
}
int IFCNClient::EndModule() { return 0; }
int IFCNClient::SetInitAppDataNPWI(void*) { return 0; }
void IFCNClient::SetInitFlg(bool) {}
int IFCNClient::CheckLaunchModule(bool) { return 0; }

void IFCNClient::SetFCNProjectorMaxPos(int x, int y)
{
    m_nMaxX = x;
    m_nMaxY = y;
}

int IFCNClient::GetFCNVersion() { return m_nSelectVersion; }

int IFCNClient::SetPrjSupportInfo(bool support, bool tcp, bool udp, bool rfbPlus, bool overCommand, bool aes,
                                  bool des, bool aesCounterMode, int maxVersion, int minVersion, int maxX, int maxY,
                                  bool sendIdentifier, unsigned int identifier)
{
    // Stored in SupportFlag order, so each argument lands at its enum index.
    const bool flags[kSupportCount] = {support, tcp, udp, rfbPlus, overCommand, aes, des, aesCounterMode};
    std::memcpy(m_bSupport, flags, sizeof m_bSupport);
    m_nMaxVersion = maxVersion;
    m_nMinVersion = minVersion;
    m_nMaxX = maxX;
    m_nMaxY = maxY;
    m_bSendIdentifier = sendIdentifier;
    m_unIdentifier = identifier;
    return SelectUseFCNVersion();
}

void IFCNClient::SetUseFCNInfo(int, int, int, int, int useValue)
{
    // Only the last argument is used.
    if (m_nSelectVersion == 0)
        m_nUseValue = useValue;
}

void IFCNClient::GetUseFCNInfo(int* protocol, int* connectType, int* zero, int* fourth)
{
    if (protocol)
        *protocol = m_nSelectProtocol;
    if (connectType)
        *connectType = m_nSelectConnectType;
    // Null pointers are skipped, and the third output is always 0.
    if (zero)
        *zero = 0;
    if (fourth)
        *fourth = m_nUseValue4;
}

bool IFCNClient::StillRunning() { return false; }

// Always starts from version 0. A maximum below 0 pulls it down and then fails the nonzero check,
// and a minimum above it fails, so only version 0 goes on: maximum 2 with minimum 0 passes, while
// minimum 1 returns -705. After that, TCP, RFB plus and AES must all be flagged, else -704.
int IFCNClient::SelectUseFCNVersion()
{
    static const wchar_t kFunction[] = L"IFCNClient::SelectUseFCNVersion";
    m_nSelectVersion = 0;
    if (!m_bSupport[kSupport]) {
        FCN_LOG(L"%ls. %ld Not Support FCN!!");
        return -704;
    }
    if (m_nMaxVersion < m_nSelectVersion) {
        FCN_LOG(L"%ls. %ld Not Support Version!!");
        m_nSelectVersion = m_nMaxVersion;
    }
    if (m_nMinVersion > m_nSelectVersion) {
        FCN_LOG(L"%ls. %ld Not Support Version!!");
        return -705;
    }
    if (m_nSelectVersion != 0) {
        FCN_LOG(L"%ls. %ld Not Support UnknownVersion!!");
        return -705;
    }
    if (!m_bSupport[kTCP]) {
        FCN_LOG(L"%ls. %ld Not Support TCP!!");
        return -704;
    }
    if (!m_bSupport[kRFBPlus]) {
        FCN_LOG(L"%ls. %ld Not Support RFBPlus!!");
        return -704;
    }
    if (!m_bSupport[kAES]) {
        FCN_LOG(L"%ls. %ld Not Support AES!!");
        return -704;
    }
    m_nSelectProtocol = 1;
    m_nSelectConnectType = 1;
    m_nUseValue4 = 0;
    return 0;
}

#undef FCN_LOG
