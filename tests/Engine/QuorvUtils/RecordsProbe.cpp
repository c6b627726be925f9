// A small library the Python records mirror loads beside the engine
// library: it installs a recording engine under the facade, plays the
// engine's events and hands back what the facade passed to the engine.
#include <cstring>
#include <cwchar>

#include "Base/LumoraExport.h"
#include "EventRecords.h"
#include "RecordingEngine.h"

using namespace quorv_test;

namespace {
RecordingEngine* g_engine = nullptr;

int CopyOut(const std::vector<uint8_t>& bytes, void* out, int size)
{
    if (!out || size < static_cast<int>(bytes.size()))
        return -static_cast<int>(bytes.size());
    std::memcpy(out, bytes.data(), bytes.size());
    return static_cast<int>(bytes.size());
}
} // namespace

LUMORA_C_EXPORT void Probe_Install()
{
    if (!g_engine) {
        g_engine = new RecordingEngine();
        g_engine->nics = {{3, true}};
    }
}

LUMORA_C_EXPORT void Probe_Remove()
{
    delete g_engine;
    g_engine = nullptr;
}

// A found projector with the values of FoundRecord plus the fields below.
LUMORA_C_EXPORT void Probe_FireFound(int id, int status)
{
    _TRVENGINE_SEARCHPRJ_RETINFO record = FoundRecord(id, status);
    record.nSecurityType = 2;
    record.bNeedKeyword = 1;
    record.bFindEasyMode = 1;
    record.bNetworkPathWireless = 1;
    const uint8_t random[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    std::memcpy(record.ucRandomData, random, 6);
    record.nOtherAppInfo = 3;
    record.nMultiPCMaxVersion = 0x10203;
    g_engine->FireSearch(1, &record);
}

LUMORA_C_EXPORT void Probe_FireSearchEnd(int code)
{
    g_engine->FireSearch(0, &code);
}

LUMORA_C_EXPORT void Probe_FireConnect(int event, int retCode)
{
    auto record = ConnectRecord(retCode);
    g_engine->FireStatus(event, record.data(), static_cast<int>(record.size()));
}

// The connect list the engine received last, and the user name.
LUMORA_C_EXPORT int Probe_LastConnectList(void* out, int size, wchar_t* userName, int characters)
{
    const auto calls = g_engine->CallsNamed("ConnectProjector");
    if (calls.empty())
        return 0;
    const auto& call = calls.back();
    const std::vector<uint8_t> list(call.bytes.begin() + 24, call.bytes.end());
    if (userName && characters > 0) {
        std::wcsncpy(userName, call.text.c_str(), static_cast<size_t>(characters - 1));
        userName[characters - 1] = L'\0';
    }
    return CopyOut(list, out, size);
}

// The search target the engine received last.
LUMORA_C_EXPORT int Probe_LastSearchTarget(void* out, int size)
{
    const auto calls = g_engine->CallsNamed("AddSearchProjector");
    return calls.empty() ? 0 : CopyOut(calls.back().bytes, out, size);
}
