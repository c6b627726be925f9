#include "Forward_Coordinates_via_Network/FCNTranslaterMacObjC.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "CLogManager.h"
#include "Platform/Clock/Clock.h"

using lumora::platform::InputEvent;
using lumora::platform::InputEventType;
using lumora::platform::InputSink;

namespace {

// The live injection objects: a handle is used only while it is in here.
std::mutex g_liveMutex;
std::set<FCNTranslaterMacObjC*>& LiveObjects()
{
    static std::set<FCNTranslaterMacObjC*> objects;
    return objects;
}

FCNTranslaterMacObjC* Live(void* handle)
{
    std::lock_guard lock(g_liveMutex);
    auto* object = static_cast<FCNTranslaterMacObjC*>(handle);
    return handle && LiveObjects().count(object) ? object : nullptr;
}

constexpr uint64_t kMaxIdleWaitMicroseconds = 1000000; // the run loop's 1.0 s slices

} // namespace

// ---------------------------------------------------------------- helpers

void FCNMacLog(const char* format, ...)
{
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outA("%s\n", text);
}

int ScalePressure(int value, int inLow, int inHigh, int outLow, int outHigh)
{
    if (inLow == inHigh)
        return 0;
    const uint32_t outRange = static_cast<uint32_t>(outHigh - outLow);
    const uint32_t inRange = static_cast<uint32_t>(inHigh - inLow);
    const int64_t scaled = static_cast<int64_t>(value - inLow) * static_cast<int64_t>(outRange) /
                               static_cast<int64_t>(inRange) +
                           outLow;
    return static_cast<uint16_t>(scaled);
}

IOGPoint IOGPointMake(short x, short y) { return IOGPoint{x, y}; }

std::unique_ptr<InputSink> get_event_driver() { return lumora::platform::OpenInputSink(); }

void release_driver(std::unique_ptr<InputSink>& driver) { driver.reset(); }

namespace {

void Post(InputSink* connection, InputEventType type, IOGPoint location, IOGPoint delta, int buttons, int pressure,
          const int16_t vendor[3], bool moveCursor)
{
    if (!connection)
        return; // as with a closed driver connection: nothing is posted
    InputEvent event;
    event.type = type;
    event.x = location.x;
    event.y = location.y;
    event.deltaX = delta.x;
    event.deltaY = delta.y;
    event.buttons = static_cast<uint16_t>(buttons);
    event.pressure = pressure;
    for (int i = 0; i < 3; ++i)
        event.vendor[i] = vendor[i];
    event.moveCursor = moveCursor;
    connection->Post(event);
}

} // namespace

void dispatchTabletButtonEvent(InputSink* connection, int onButtons, int offButtons, IOGPoint location,
                               int buttonState, int tipPressure, int pressureMin, int pressureMax, int16_t vendor1,
                               int16_t vendor2, int16_t vendor3)
{
    const int16_t vendor[3] = {vendor1, vendor2, vendor3};
    const int pressure = ScalePressure(tipPressure, pressureMin, pressureMax, 0, 65535);
    const IOGPoint none{};
    if (onButtons & 1)
        Post(connection, InputEventType::LeftDown, location, none, buttonState, pressure, vendor, false);
    if (onButtons & 2)
        Post(connection, InputEventType::RightDown, location, none, buttonState, pressure, vendor, false);
    if (offButtons & 1)
        Post(connection, InputEventType::LeftUp, location, none, buttonState, pressure, vendor, false);
    if (offButtons & 2)
        Post(connection, InputEventType::RightUp, location, none, buttonState, pressure, vendor, false);
}

void dispatchTabletPointerEvent(InputSink* connection, IOGPoint location, IOGPoint delta, int buttonState,
                                int tipPressure, int pressureMin, int pressureMax, int16_t vendor1, int16_t vendor2,
                                int16_t vendor3)
{
    const int16_t vendor[3] = {vendor1, vendor2, vendor3};
    int pressure = ScalePressure(tipPressure, pressureMin, pressureMax, 0, 65535);
    InputEventType type = InputEventType::Moved;
    if (buttonState & 1) {
        type = InputEventType::LeftDragged;
    } else if (buttonState & 2) {
        type = InputEventType::RightDragged;
    } else {
        pressure = 0;
    }
    Post(connection, type, location, delta, buttonState, pressure, vendor,
         kIOHIDSetCursorPosition == 2 /* the option moves the cursor */);
}

// ---------------------------------------------------------------- object

FCNTranslaterMacObjC::FCNTranslaterMacObjC()
{
    _hid_system = get_event_driver();
    FCNMacLog("%s ended. self=%s", "-[FCNTranslaterMacObjC init]", description().c_str());
}

FCNTranslaterMacObjC::~FCNTranslaterMacObjC()
{
    FCNMacLog("%s started. self=%s", "-[FCNTranslaterMacObjC dealloc]", description().c_str());
    stop();
    release_driver(_hid_system);
    std::lock_guard lock(m_timerMutex);
    for (Timer* timer : m_liveTimers)
        delete timer;
    m_liveTimers.clear();
}

std::string FCNTranslaterMacObjC::description() const
{
    char text[256];
    std::snprintf(text, sizeof text, "self=%p _hid_system=%d _buttonState=%d _timerRunLoop=%p _pTimerCallback=%p",
                  static_cast<const void*>(this), _hid_system ? 1 : 0, _buttonState.load(), _timerRunLoop.load(),
                  reinterpret_cast<void*>(_pTimerCallback.load()));
    return text;
}

void FCNTranslaterMacObjC::start()
{
    FCNMacLog("%s started. self=%s", "-[FCNTranslaterMacObjC start]", description().c_str());
    {
        std::lock_guard lock(m_inputMutex);
        _curPoint = IOGPointMake(0, 0);
    }
    if (!m_timerThread.joinable()) {
        {
            std::lock_guard lock(m_timerMutex);
            m_stopRequested = false;
            ++m_generation;
        }
        m_timerThread = std::thread([this] { FCNTimerThread(); });
    }
    FCNMacLog("%s ended. self=%s", "-[FCNTranslaterMacObjC start]", description().c_str());
}

void FCNTranslaterMacObjC::stop()
{
    FCNMacLog("%s started. self=%s", "-[FCNTranslaterMacObjC stop]", description().c_str());
    {
        std::lock_guard lock(m_timerMutex);
        m_stopRequested = true;
        _timerRunLoop.store(nullptr);
    }
    m_timerChanged.notify_all();
    if (m_timerThread.joinable()) {
        // The thread leaves at once once asked, whether or not it has begun;
        // from its own callback it is let go instead of joined.
        if (m_timerThread.get_id() == std::this_thread::get_id())
            m_timerThread.detach();
        else
            m_timerThread.join();
    }
}

void FCNTranslaterMacObjC::FCNTimerThread()
{
    static const char kName[] = "-[FCNTranslaterMacObjC FCNTimerThread:]";
    FCNMacLog("%s started.", kName);
    lumora::platform::Clock& clock = lumora::platform::CurrentClock();
    std::unique_lock lock(m_timerMutex);
    if (!m_stopRequested) {
        _timerRunLoop.store(&m_timerChanged);
        FCNMacLog("%s _timerRunLoop=%p.", kName, static_cast<void*>(&m_timerChanged));
    }
    while (!m_stopRequested) {
        Timer* due = nullptr;
        uint64_t earliest = UINT64_MAX;
        const uint64_t now = clock.NowMicroseconds();
        for (Timer* timer : m_liveTimers) {
            if (!timer->scheduled)
                continue;
            if (timer->deadline <= now && (!due || timer->deadline < due->deadline))
                due = timer;
            if (timer->deadline < earliest)
                earliest = timer->deadline;
        }
        if (due) {
            due->scheduled = false;
            void* context = due->context;
            lock.unlock();
            // The timer itself may be killed from here on; only its context is passed.
            timerFired(due, context);
            lock.lock();
            continue;
        }
        const uint64_t wait = earliest == UINT64_MAX ? kMaxIdleWaitMicroseconds
                                                     : std::min(earliest - now, kMaxIdleWaitMicroseconds);
        const uint64_t real = clock.RealWaitMicroseconds(wait);
        if (m_timerChanged.wait_for(lock, std::chrono::microseconds(real)) == std::cv_status::timeout &&
            earliest != UINT64_MAX)
            clock.TimedWaitExpired(wait);
    }
    FCNMacLog("%s ended.", kName);
}

void FCNTranslaterMacObjC::timerFired(Timer* /*timer*/, void* contextInfo)
{
    FCNMacLog("%s started.", "-[FCNTranslaterMacObjC timerFired:contextInfo:]");
    if (FCNTimerCallback callback = _pTimerCallback.load())
        callback(contextInfo);
}

void FCNTranslaterMacObjC::setTimerCallback(FCNTimerCallback callback) { _pTimerCallback.store(callback); }

FCNTranslaterMacObjC::Timer* FCNTranslaterMacObjC::setTimer(int milliseconds, void* context)
{
    auto* timer = new Timer;
    timer->context = context;
    timer->deadline = lumora::platform::CurrentClock().NowMicroseconds() +
                      static_cast<uint64_t>(milliseconds > 0 ? milliseconds : 0) * 1000;
    {
        std::lock_guard lock(m_timerMutex);
        // A timer set while no thread runs is returned but never fires.
        timer->scheduled = _timerRunLoop.load() != nullptr;
        m_liveTimers.insert(timer);
    }
    m_timerChanged.notify_all();
    return timer;
}

bool FCNTranslaterMacObjC::killTimer(void* timer)
{
    std::lock_guard lock(m_timerMutex);
    auto found = m_liveTimers.find(static_cast<Timer*>(timer));
    if (found == m_liveTimers.end())
        return false;
    delete *found;
    m_liveTimers.erase(found);
    return true;
}

bool FCNTranslaterMacObjC::isLiveTimer(void* timer)
{
    std::lock_guard lock(m_timerMutex);
    return m_liveTimers.count(static_cast<Timer*>(timer)) != 0;
}

bool FCNTranslaterMacObjC::isPendingTimer(void* timer)
{
    std::lock_guard lock(m_timerMutex);
    auto found = m_liveTimers.find(static_cast<Timer*>(timer));
    return found != m_liveTimers.end() && (*found)->scheduled;
}

bool FCNTranslaterMacObjC::sendInputEvent(const FCN_INPUT_INFO& info)
{
    std::lock_guard lock(m_inputMutex);
    return SendInputEventLocked(info);
}

bool FCNTranslaterMacObjC::SendInputEventLocked(const FCN_INPUT_INFO& info)
{
    FCNMacLog("%s Get Data from client.", "-[FCNTranslaterMacObjC sendInputEvent:]");
    const double commandX = static_cast<double>(info.x);
    const double commandY = static_cast<double>(info.y);
    const lumora::platform::ScreenFrame frame =
        _hid_system ? _hid_system->MainScreen() : lumora::platform::ScreenFrame{};
    // Without a main screen every record maps to (0, 0).
    const int pixelX = frame.width > 0 ? static_cast<int>(commandX / (65536.0 / frame.width)) : 0;
    const int pixelY = frame.height > 0 ? static_cast<int>(commandY / (65536.0 / frame.height)) : 0;
    IOGPoint point = IOGPointMake(static_cast<int16_t>(pixelX), static_cast<int16_t>(pixelY));

    bool moveDue = false;
    const uint64_t flags = info.flags;
    if (flags & MOUSEEVENTF_MOVE)
        moveDue = true;
    if (flags & MOUSEEVENTF_LEFTDOWN) {
        FCNMacLog("ButtonEvent: MOUSEEVENTF_LEFTDOWN ");
        _buttonState = 1;
        moveDue = true;
    }
    if (flags & MOUSEEVENTF_LEFTUP) {
        FCNMacLog("ButtonEvent: MOUSEEVENTF_LEFTUP ");
        _buttonState = 0;
        point = _curPoint;
    }
    if (flags & MOUSEEVENTF_RIGHTDOWN) {
        FCNMacLog("ButtonEvent: MOUSEEVENTF_RIGHTDOWN ");
        _buttonState = 2;
        moveDue = true;
    }
    if (flags & MOUSEEVENTF_RIGHTUP) {
        FCNMacLog("ButtonEvent: MOUSEEVENTF_RIGHTUP ");
        _buttonState = 0;
        point = _curPoint;
    }

    const int32_t state = _buttonState.load();
    if (state != _cachedButtonState) {
        const int changed = state ^ _cachedButtonState;
        const int on = state & changed;
        const int off = ~state & changed;
        if (state == 0)
            _tipPressure = _tipPressureMin;
        FCNMacLog("ButtonEvent: mousePtOnCommand={%f, %f} mousePtForPC={%d, %d} _buttonState=0x%x "
                  "_cachedButtonState=0x%x onButton=0x%x offButton=0x%x ",
                  commandX, commandY, point.x, point.y, state, _cachedButtonState, on, off);
        dispatchTabletButtonEvent(_hid_system.get(), on, off, point, state, _tipPressure, _tipPressureMin,
                                  _tipPressureMax, _vendor1, _vendor2, _vendor3);
        _cachedButtonState = state;
    }

    if (moveDue) {
        if (state != 0 && _tipPressure == _tipPressureMin)
            _tipPressure = static_cast<int32_t>(static_cast<float>(_tipPressureMax) * _kAbsoluteMousePressureDensity);
        const IOGPoint delta =
            IOGPointMake(static_cast<int16_t>(point.x - _curPoint.x), static_cast<int16_t>(point.y - _curPoint.y));
        FCNMacLog("MouseEvent: mousePtOnCommand={%f, %f} mousePtForPC={%d, %d}", commandX, commandY, point.x,
                  point.y);
        FCNMacLog("MouseEvent: _curPoint={%d, %d} MouseMove={%d, %d} mousePtForPC={%d, %d} _buttonState=0x%x ",
                  _curPoint.x, _curPoint.y, delta.x, delta.y, point.x, point.y, state);
        dispatchTabletPointerEvent(_hid_system.get(), point, delta, state, _tipPressure, _tipPressureMin,
                                   _tipPressureMax, _vendor1, _vendor2, _vendor3);
    }
    _curPoint = point;
    return true;
}

void FCNTranslaterMacObjC::clearEvent()
{
    static const char kName[] = "-[FCNTranslaterMacObjC clearEvent]";
    std::lock_guard lock(m_inputMutex);
    FCN_INPUT_INFO record;
    if (_cachedButtonState == 1) {
        FCNMacLog("%s send left up.", kName);
        record.data = 1;
        record.flags = MOUSEEVENTF_LEFTUP;
        SendInputEventLocked(record);
    } else if (_cachedButtonState == 2) {
        FCNMacLog("%s send right up.", kName);
        record.data = 2;
        record.flags = MOUSEEVENTF_RIGHTUP;
        SendInputEventLocked(record);
    } else {
        FCNMacLog("%s NOP.", kName);
    }
}

int FCNTranslaterMacObjC::needsSwapMouseButton() { return _hid_system && _hid_system->ButtonsSwapped() ? 1 : 0; }

// ---------------------------------------------------------------- plain functions

void* CreateFCNMac()
{
    auto* object = new FCNTranslaterMacObjC;
    std::lock_guard lock(g_liveMutex);
    LiveObjects().insert(object);
    return object;
}

void StartFCNMac(void* handle)
{
    if (FCNTranslaterMacObjC* object = Live(handle))
        object->start();
}

void StopFCNMac(void* handle)
{
    if (FCNTranslaterMacObjC* object = Live(handle))
        object->stop();
}

void ReleaseFCNMac(void* handle)
{
    FCNTranslaterMacObjC* object = nullptr;
    {
        std::lock_guard lock(g_liveMutex);
        auto found = LiveObjects().find(static_cast<FCNTranslaterMacObjC*>(handle));
        if (!handle || found == LiveObjects().end())
            return;
        object = *found;
        LiveObjects().erase(found);
    }
    delete object;
}

int SendInputEventsFCNMac(void* handle, int count, FCN_INPUT_INFO* records, int /*recordSize*/)
{
    FCNTranslaterMacObjC* object = Live(handle);
    if (!object || !records)
        return 0;
    int accepted = 0;
    for (int i = 0; i < count; ++i) {
        if (!object->sendInputEvent(records[i]))
            break;
        ++accepted;
    }
    return accepted;
}

void ClearEventFCNMac(void* handle)
{
    if (FCNTranslaterMacObjC* object = Live(handle))
        object->clearEvent();
}

void SetTimerCallbackFCNMac(void* handle, FCNTimerCallback callback)
{
    if (FCNTranslaterMacObjC* object = Live(handle))
        object->setTimerCallback(callback);
}

void* SetTimerFCNMac(void* handle, int milliseconds, void* context)
{
    FCNTranslaterMacObjC* object = Live(handle);
    return object ? object->setTimer(milliseconds, context) : nullptr;
}

void KillTimerFCNMac(void* handle, void* timer)
{
    FCNTranslaterMacObjC* object = Live(handle);
    if (object && timer)
        object->killTimer(timer);
}

int NeedsSwapMouseButtonFCNMac(void* handle)
{
    FCNTranslaterMacObjC* object = Live(handle);
    return object ? object->needsSwapMouseButton() : 0;
}

bool IsTimerPendingFCNMac(void* handle, void* timer)
{
    FCNTranslaterMacObjC* object = Live(handle);
    return object && timer && object->isPendingTimer(timer);
}
