#pragma once
// Turns the receive clients' pen records into mouse-style input with focus
// rules and a 600 ms hover time-out per pen, and passes the clients' end
// codes to the owner. One per projector manager, shared by its clients.
#include <atomic>
#include <map>
#include <pthread.h>

#include "Forward_Coordinates_via_Network/CPriorityManager.h"
#include "Forward_Coordinates_via_Network/FCNTranslaterMac.h"
#include "Forward_Coordinates_via_Network/IFCNTranslater.h"

LUMORA_EXPORT extern pthread_mutex_t gSYNCRO_FCN_TRANSLATER;

class CFCNTranslater;

struct TIMEOUT_INFO {
    tag_PEN_INFO info;
    CFCNTranslater* pTranslater = nullptr;
    void* pMacInstance = nullptr;
    void* pTimer = nullptr;
};

// Previous button state per pen key, for the life of the process. Guarded
// by gSYNCRO_FCN_TRANSLATER.
LUMORA_EXPORT std::map<uint64_t, uint64_t>& PreStates();

class LUMORA_EXPORT CFCNTranslater : public IFCNTranslater {
public:
    static constexpr int kHoverTimeoutMs = 600;

    CFCNTranslater();
    ~CFCNTranslater() override;
    CFCNTranslater(const CFCNTranslater&) = delete;
    CFCNTranslater& operator=(const CFCNTranslater&) = delete;

    void OnEvent(tag_PEN_INFO info) override;
    void OnPenEvent(tag_PEN_INFO) override {}
    void OnTouchEvent(_TOUCHPANEL_INFO) override {}
    void OnErrorEvent(int projectorId, int code) override;
    int StartTimerThread() override;
    int StopTimerThread() override;
    int AddClient(int, unsigned long, unsigned long, int, int, int, bool, unsigned int) override { return 0; }
    int DelClient(int) override { return 0; }

    virtual void OnButtonDownCore(tag_PEN_INFO info);
    virtual void OnButtonUpCore(tag_PEN_INFO info);
    virtual void OnCursorMoveCore(tag_PEN_INFO info, bool changed);
    virtual void SetTimer(tag_PEN_INFO info, int milliseconds);
    virtual void SetTimer(tag_PEN_INFO info, int kind, int milliseconds);
    virtual void SetTimer(_TOUCHPANEL_INFO, int) {}
    virtual void OnErrorEventCore(int projectorId, int code);

    CPriorityManager* SelectPriorityManager(unsigned long key, int kind);
    void* GetMacInstance() const { return m_pMacInstance; }
    // Timer callback installed on the injection object.
    static void TimeOutFuncMac(void* context);

    // Queries for tests; call with gSYNCRO_FCN_TRANSLATER held or no thread running.
    size_t TimerEntryCountForTesting() const { return m_timers.size(); }
    const TIMEOUT_INFO* TimerEntryForTesting(uint16_t penId) const;

private:
    void OnButtonDown(const tag_PEN_INFO& info);
    void OnButtonUp(const tag_PEN_INFO& info);
    void OnCursorMove(const tag_PEN_INFO& info);
    void OnTimeOutToHovering(tag_PEN_INFO info, int kind);
    void Send(FCN_INPUT_INFO* records, int count);
    FCN_INPUT_INFO Record(const tag_PEN_INFO& info, uint64_t flags, bool atPen) const;

    CPriorityManager m_mainManager;
    CPriorityManager m_hoverManagers[2];
    CPriorityManager m_touchManager;
    void* m_pMacInstance = nullptr;
    std::map<uint16_t, TIMEOUT_INFO*> m_timers; // guarded by gSYNCRO_FCN_TRANSLATER
    std::atomic<int> m_nSwapButtons{0};
};
