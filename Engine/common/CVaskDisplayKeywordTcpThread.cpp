#include "CVaskDisplayKeywordTcpThread.h"

#include "CLogManager.h"
#include "CStLock.h"
#include "CToolMac.h"
#include "CVaskTcpCommandSocket.h"

namespace {

LUMORA_SYNCRO_MUTEX(sSYNCRO_NAME_TCP_DISPLAY_KEYWORD_THREAD);

constexpr wchar_t kRun[] = L"CVaskDisplayKeywordTcpThread::Run()";
constexpr wchar_t kSendCommand[] = L"CVaskDisplayKeywordTcpThread::SendCommand()";
constexpr int kStartChecks = 20;
constexpr unsigned int kStartStepMs = 100;
constexpr unsigned int kEndPauseMs = 100;

const VaskTcpRecipe kKeywordRecipe{
    kSendCommand,
    43,       // show the connection keyword
    1000000,  // 1 s receive time-out
    false,    // bound only to a valid local address
    true,
    {-1, -4, -7, -8, -9, -10, -11, -12, -13, -14, -15},
};

template <typename... Arguments>
void Log(const wchar_t* format, Arguments... arguments)
{
    if (g_pSearchThreadLog)
        g_pSearchThreadLog->outW(format, arguments...);
}

} // namespace

CVaskDisplayKeywordTcpThread::CVaskDisplayKeywordTcpThread() = default;

CVaskDisplayKeywordTcpThread::~CVaskDisplayKeywordTcpThread()
{
    SetKillFlg(true);
    DeleteThread();
}

bool CVaskDisplayKeywordTcpThread::IsRunThread()
{
    CStLock lock(&sSYNCRO_NAME_TCP_DISPLAY_KEYWORD_THREAD, true);
    return m_bRunThread;
}

void CVaskDisplayKeywordTcpThread::SetRunThread(bool running)
{
    CStLock lock(&sSYNCRO_NAME_TCP_DISPLAY_KEYWORD_THREAD, true);
    m_bRunThread = running;
}

bool CVaskDisplayKeywordTcpThread::GetKillFlg()
{
    CStLock lock(&sSYNCRO_NAME_TCP_DISPLAY_KEYWORD_THREAD, true);
    return m_bKillFlg;
}

void CVaskDisplayKeywordTcpThread::SetKillFlg(bool kill)
{
    CStLock lock(&sSYNCRO_NAME_TCP_DISPLAY_KEYWORD_THREAD, true);
    m_bKillFlg = kill;
}

int CVaskDisplayKeywordTcpThread::GetLastResult()
{
    CStLock lock(&sSYNCRO_NAME_TCP_DISPLAY_KEYWORD_THREAD, true);
    return m_nLastResult;
}

int CVaskDisplayKeywordTcpThread::StartSendCommand(CIPAddress& local, CIPAddress& target, int port, int connectType,
                                                   CMartenDongle* dongle)
{
    if (IsRunThread())
        return 0;
    DeleteThread();
    SetKillFlg(false);
    m_nPort = port;
    m_cLocalAddr = local;
    m_cTargetAddr = target;
    m_nConnectType = connectType;
    m_pcMartenDongle = dongle;
    if (CreateThread(0, this) != 0)
        return -2;
    VaskPollFor([this] { return IsRunThread(); }, kStartChecks, kStartStepMs);
    return 0;
}

int CVaskDisplayKeywordTcpThread::EndSendCommand()
{
    if (IsRunThread()) {
        SetKillFlg(true);
        VaskPollFor([this] { return !IsRunThread(); }, kStartChecks, kStartStepMs);
    }
    CToolMac::Sleep(kEndPauseMs);
    DeleteThread();
    return 0;
}

int CVaskDisplayKeywordTcpThread::Run(void*)
{
    SetRunThread(true);
    Log(L"%ls Call SendCommand()", kRun);
    const int result = SendCommand();
    Log(L"%ls SendCommand() Result:%ld", kRun, static_cast<long>(result));
    {
        CStLock lock(&sSYNCRO_NAME_TCP_DISPLAY_KEYWORD_THREAD, true);
        m_nLastResult = result;
        m_bRunThread = false;
    }
    return result;
}

int CVaskDisplayKeywordTcpThread::SendCommand()
{
    CVaskTcpCommandSocket connection(kKeywordRecipe, m_nConnectType, m_pcMartenDongle);
    int result = connection.Connect(m_cLocalAddr, m_cTargetAddr, m_nPort, [this] { return GetKillFlg(); });
    if (result == 0)
        result = connection.SendCommand(m_cLocalAddr);
    if (result == 0) {
        // The projector shows the keyword while the connection stands.
        for (int round = 0; round < kHoldRounds; ++round) {
            CToolMac::Sleep(kHoldStepMs);
            if (GetKillFlg()) {
                Log(L"%ls [%ls] Cancel!!", kSendCommand, m_cTargetAddr.GetWString());
                result = CVaskTcpCommandSocket::kResultCancelled;
                break;
            }
        }
    }
    Log(L"%ls [%ls] Result:%ld", kSendCommand, m_cTargetAddr.GetWString(), static_cast<long>(result));
    return result;
}
