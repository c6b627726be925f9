#pragma once
// The connection status of the facade: one state machine read and written
// by the entry points and by the engine's event threads. It holds no lock of
// its own; the facade guards it (CQuorvUtils::DataLock).

class CPjStatus {
public:
    enum State : int { kIdle = 0, kConnecting = 1, kConnected = 2, kDisconnecting = 3 };

    CPjStatus() { Reset(); }

    bool IsConnectable() const { return m_nState == kIdle; }
    void Reset()
    {
        m_bDisconnectReported = false;
        m_bNetworkErrorWhileConnected = false;
        m_bConnectFailed = false;
        m_nState = kIdle;
    }

    bool m_bDisconnectReported;
    bool m_bNetworkErrorWhileConnected;
    bool m_bConnectFailed;
    int m_nState;
};
