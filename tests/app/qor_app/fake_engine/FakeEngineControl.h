#pragma once
// The control interface of the fake engine library: scripted results, the
// calls as the engine saw them, listener calls fired from threads of its
// own, and found-projector records kept and overwritten per id.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Engine/QuorvUtils/QuorvUtils.h"

namespace lumora::test {

struct FakeEngineCall {
    std::string name;                 // entry point without "QuorvUtils_"
    std::vector<int> values;          // integer arguments
    std::vector<std::wstring> texts;  // text arguments, as received
    std::vector<size_t> textUnits;    // units before the terminator
    std::optional<_PjInfo> pjInfo;
    std::optional<_ConnectInfo> connectInfo;
    std::optional<_ConnectPreSearchInfo> preSearchInfo;
};

class FakeEngineControl {
public:
    virtual ~FakeEngineControl() = default;
    // Forgets calls, results, listeners and kept records.
    virtual void reset() = 0;
    // Forgets the calls only.
    virtual void clearCalls() = 0;
    // The result an entry point (name without "QuorvUtils_") returns; 0 by default.
    virtual void setResult(const std::string& name, int result) = 0;
    // What GetWLANPowerStatus writes when it succeeds.
    virtual void setWlanStatus(int status) = 0;
    virtual std::vector<FakeEngineCall> calls() = 0;
    virtual std::vector<std::string> callNames() = 0;
    virtual bool searchListenersSet() = 0;
    virtual bool connectListenersSet() = 0;
    virtual size_t keptRecords() = 0;

    // Each runs the listener call on a new engine thread and joins it. The
    // listener runs while the engine's lock is held, as the facade holds a
    // delete of the record off while its listener runs. False when the slot
    // was empty.
    virtual bool reportProjector(const _PjInfo& record) = 0;
    virtual bool searchEnd(int result) = 0;
    virtual bool connected() = 0;
    virtual bool connectFailed(int reason, int errorCode) = 0;
    virtual bool disconnected(int reason) = 0;
    virtual bool multiClientConnected() = 0;
    virtual bool becomeClientMode() = 0;
    virtual bool suspendOS() = 0;
    // Runs `work` on an engine thread while the listener slots cannot change
    // (a Clear waits for it), then joins it.
    virtual void holdListeners(const std::function<void()>& work) = 0;
};

} // namespace lumora::test

extern "C" lumora::test::FakeEngineControl* FakeEngine_Control();
