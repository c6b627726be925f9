#pragma once
// The share-information thread of a multi-user session: in every round it
// asks the manager for the next pending item (a completed delivery, then a
// received thumbnail) and lets the manager post it to the engine, so the
// session threads never run the engine callback's work. Notice 14 when it
// ends.
#include <atomic>

#include "Base/LumoraExport.h"
#include "Engine/Mac/CommonMac_Foundation/CThreadMac.h"
#include "Engine/common/TRV10ShareInformationRecords.h"

// What the thread needs of the multi-user manager.
class IShareInformationSource {
public:
    virtual ~IShareInformationSource() = default;
    // Hands on at most one item: 0 or more when one was posted, negative
    // when nothing is pending.
    virtual int ShareInformationNotify(_e_ShareInformationNotifyPhase* phase, int* index,
                                       _SHARE_INFORMATION_MGR_DATA* item) = 0;
    virtual int CallbackMessage(int code, void* data, int size) = 0;
};

class LUMORA_EXPORT CShareInfomationMgr : public CThreadMac {
public:
    static constexpr unsigned int kIdleSleepMs = 100;
    static constexpr int kStartStopPolls = 19;

    CShareInfomationMgr() = default;
    ~CShareInfomationMgr() override;

    int Run(void* parameter) override;
    virtual bool StillRunning();

    // 0, or -2 when the thread cannot be created.
    int StartThread(IShareInformationSource* manager);
    int EndThread();

    bool IsRunThread();
    void SetRunThread(bool value);
    bool GetKillFlg();
    void SetKillFlg(bool value);

private:
    bool m_bRunThread = false;  // under gSYNCRO_NAME_SHARE_INFORMATION_MGR
    bool m_bKillFlg = false;    // under gSYNCRO_NAME_SHARE_INFORMATION_MGR
    std::atomic<IShareInformationSource*> m_pManager{nullptr};
};
