/*
 * Asks one projector to show its connection keyword over TCP. StartSendCommand and EndSendCommand
 * hand over to the base thread class, whose thread runs Run. Run calls SendCommand, which connects
 * and sends command 43 with kKeywordRecipe and then keeps the connection for up to kHoldRounds ×
 * kHoldStepMs = 1000 ms. The socket is a local of SendCommand, so it goes out of scope when
 * SendCommand returns. Run stores the result atomically so that GetLastResult can read it from
 * another thread.
 */
#include "Engine/common/CVaskDisplayKeywordTcpThread.h"

#include "Engine/common/CLogManager.h"
#include "Engine/common/CStLock.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CVaskTcpCommandSocket.h"
#include "Engine/common/ChannelLog.h"

namespace {

// This mutex is handed to CVaskTcpThreadBase and serves only this thread class.
LUMORA_SYNCRO_MUTEX(sSYNCRO_NAME_TCP_DISPLAY_KEYWORD_THREAD);

constexpr wchar_t kKeywordTcpRun[] = L"CVaskDisplayKeywordTcpThread::Run()";
constexpr wchar_t kSendCommand[] = L"CVaskDisplayKeywordTcpThread::SendCommand()";

const VaskTcpRecipe kKeywordRecipe{
    kSendCommand,
    43,       // show the connection keyword
    1000000,  // 1 s receive time-out
    false,    // bound only to a valid local address
    true,
    {-1, -4, -7, -8, -9, -10, -11, -12, -13, -14, -15},
};

} // namespace

CVaskDisplayKeywordTcpThread::CVaskDisplayKeywordTcpThread()
    : CVaskTcpThreadBase(&sSYNCRO_NAME_TCP_DISPLAY_KEYWORD_THREAD)
{
}

// The kill flag is set before DeleteThread, so a thread in the hold loop stops after at most one
// 100 ms step.
CVaskDisplayKeywordTcpThread::~CVaskDisplayKeywordTcpThread()
{
    SetKillFlg(true);
    DeleteThread();
}

int CVaskDisplayKeywordTcpThread::GetLastResult()
{
    return m_nLastResult.load();
}

int CVaskDisplayKeywordTcpThread::StartSendCommand(CIPAddress& local, CIPAddress& target, int port, int connectType,
                                                   CMartenDongle* dongle)
{
    return Start(local, target, port, connectType, dongle);
}

int CVaskDisplayKeywordTcpThread::EndSendCommand()
{
    return End();
}

int CVaskDisplayKeywordTcpThread::Run(void*)
{
    SetRunThread(true);
    SearchThreadLog(L"%ls Call SendCommand()", kKeywordTcpRun);
    const int result = SendCommand();
    SearchThreadLog(L"%ls SendCommand() Result:%ld", kKeywordTcpRun, static_cast<long>(result));
    // Stored only after SendCommand has finished, so GetLastResult reads 0 until the first run
    // completes.
    m_nLastResult = result;
    SetRunThread(false);
    return result;
}

int CVaskDisplayKeywordTcpThread::SendCommand()
{
    CVaskTcpCommandSocket connection(kKeywordRecipe, m_nConnectType, m_pcMartenDongle);
    // The lambda lets Connect poll the kill flag, so a cancel also takes effect while the
    // connection is still being made.
    int result = connection.Connect(m_cLocalAddr, m_cTargetAddr, m_nPort, [this] { return GetKillFlg(); });
    if (result == 0)
        result = connection.SendCommand(m_cLocalAddr);
    if (result == 0) {
        // The projector shows the keyword while the connection stands.
        for (int round = 0; round < kHoldRounds; ++round) {
            // The kill flag is checked after each sleep, so a cancel takes effect within one 100
            // ms step and not after the whole second.
            CToolMac::Sleep(kHoldStepMs);
            if (GetKillFlg()) {
                SearchThreadLog(L"%ls [%ls] Cancel!!", kSendCommand, m_cTargetAddr.GetWString());
                result = CVaskTcpCommandSocket::kResultCancelled;
                break;
            }
        }
    }
    SearchThreadLog(L"%ls [%ls] Result:%ld", kSendCommand, m_cTargetAddr.GetWString(), static_cast<long>(result));
    return result;
}
