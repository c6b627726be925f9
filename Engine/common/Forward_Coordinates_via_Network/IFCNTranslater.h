/*
 * A receive client hands each record to OnEvent, OnPenEvent or OnTouchEvent, and its end codes to
 * OnErrorEvent. The projector manager registers itself and a status callback, then starts and
 * stops the timer thread.
 */
#pragma once
// The translater as the receive clients and the projector manager see it.
#include "Forward_Coordinates_via_Network/FCNRecords.h"
#include "LumoraExport.h"

class LUMORA_EXPORT IFCNTranslater {
public:
    virtual ~IFCNTranslater();
    virtual void SetProjectorManagerNetwork(void* manager);
    virtual void SetFCNCallbackMessageProc(FCNCallbackMessageProc callback);
    // Stored, never called.
    virtual void SetFCNTouchCallbackMessageProc(FCNCallbackMessageProc callback);
    virtual void OnEvent(tag_PEN_INFO info) = 0;
    virtual void OnPenEvent(tag_PEN_INFO info) = 0;
    virtual void OnTouchEvent(_TOUCHPANEL_INFO info) = 0;
    virtual void OnErrorEvent(int projectorId, int code);
    virtual int LaunchModule(int, int, void*, bool);
    virtual int EndModule(void*);
    virtual int AnalysisCopyDataCommand(void*, void*);
    virtual int CheckLaunchModule(bool, int, void*);
    virtual int StartTimerThread();
    virtual int StopTimerThread();
    virtual int AddClient(int, unsigned long, unsigned long, int, int, int, bool, unsigned int);
    virtual int DelClient(int);

protected:
    // Passed back as the first argument of m_pCallback, and CFCNTranslater calls the callback only
    // when both are set.
    void* m_pProjectorManager = nullptr;
    FCNCallbackMessageProc m_pCallback = nullptr;
    FCNCallbackMessageProc m_pTouchCallback = nullptr;
};
