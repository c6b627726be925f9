#pragma once
// Turns the translater's input records into button and pointer events of the
// input sink (Platform/Input), and runs the one-shot hover timers on a
// thread of its own, on engine time.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "Forward_Coordinates_via_Network/FCNTranslaterMac.h"
#include "Platform/Input/Input.h"

struct IOGPoint {
    int16_t x = 0;
    int16_t y = 0;
};
LUMORA_EXPORT IOGPoint IOGPointMake(short x, short y);

// Opens and closes the input sink (null when none can be had).
LUMORA_EXPORT std::unique_ptr<lumora::platform::InputSink> get_event_driver();
LUMORA_EXPORT void release_driver(std::unique_ptr<lumora::platform::InputSink>& driver);

LUMORA_EXPORT void dispatchTabletButtonEvent(lumora::platform::InputSink* connection, int onButtons,
                                             int offButtons, IOGPoint location, int buttonState, int tipPressure,
                                             int pressureMin, int pressureMax, int16_t vendor1, int16_t vendor2,
                                             int16_t vendor3);
LUMORA_EXPORT void dispatchTabletPointerEvent(lumora::platform::InputSink* connection, IOGPoint location,
                                              IOGPoint delta, int buttonState, int tipPressure, int pressureMin,
                                              int pressureMax, int16_t vendor1, int16_t vendor2, int16_t vendor3);

class LUMORA_EXPORT FCNTranslaterMacObjC {
public:
    // One-shot timer; owned by whoever set it, freed by killTimer.
    struct Timer {
        uint64_t deadline = 0; // engine microseconds
        void* context = nullptr;
        bool scheduled = false; // false: set while the thread did not run, or fired
    };

    FCNTranslaterMacObjC();  // init
    ~FCNTranslaterMacObjC(); // dealloc
    FCNTranslaterMacObjC(const FCNTranslaterMacObjC&) = delete;
    FCNTranslaterMacObjC& operator=(const FCNTranslaterMacObjC&) = delete;

    std::string description() const;
    void start();
    void stop();
    void setTimerCallback(FCNTimerCallback callback);
    Timer* setTimer(int milliseconds, void* context);
    // Frees the timer; false (nothing done) when it is not a live timer of this object.
    bool killTimer(void* timer);
    bool isLiveTimer(void* timer);
    bool isPendingTimer(void* timer);
    bool sendInputEvent(const FCN_INPUT_INFO& info);
    void clearEvent();
    int needsSwapMouseButton();

    // True while a timer thread runs (the run loop is published).
    bool TimerThreadRunningForTesting() const { return _timerRunLoop.load() != nullptr; }

private:
    bool SendInputEventLocked(const FCN_INPUT_INFO& info);
    void FCNTimerThread();
    void timerFired(Timer* timer, void* contextInfo);

    std::unique_ptr<lumora::platform::InputSink> _hid_system;
    std::atomic<int32_t> _buttonState{0}; // also read by description
    // The input state below: the caller's thread posts, start resets the point.
    std::mutex m_inputMutex;
    int32_t _tipPressure = 0;
    int32_t _tipPressureMin = 0;
    int32_t _tipPressureMax = 255;
    int32_t _cachedButtonState = 0;
    int16_t _vendor1 = 0;
    int16_t _vendor2 = 0;
    int16_t _vendor3 = 0;
    IOGPoint _curPoint;
    float _kAbsoluteMousePressureDensity = 1.0f;
    // The timer thread's state while it runs (null otherwise), in place of the run loop.
    std::atomic<void*> _timerRunLoop{nullptr};
    std::atomic<FCNTimerCallback> _pTimerCallback{nullptr};

    // Timer thread and its schedule.
    std::mutex m_timerMutex;
    std::condition_variable m_timerChanged;
    std::set<Timer*> m_liveTimers; // guarded by m_timerMutex
    std::thread m_timerThread;     // touched only by start and stop (owner's thread)
    bool m_stopRequested = false;  // guarded by m_timerMutex
    uint64_t m_generation = 0;     // guarded by m_timerMutex: one per started thread
};
