/*
 * Keeps one connection's projectors in an id-ordered map that owns them, and fans settings, mode
 * changes and commands out to them. CreateProjectorManager builds a generation's manager through
 * the factory registered for its application type, then initializes it with the controller. Shared
 * settings are stored in atomics and pushed to every present projector, and AddProjector copies
 * the stored values into each new one, so adding and setting can happen in either order. Most
 * per-projector operations take -1 to mean every projector. Notices go up to the controller
 * through CallbackMessage unless the end flag is set.
 */
#include "Engine/common/CProjectorManager.h"
#include "Engine/common/LogSite.h"

#include <cstring>
#include <mutex>

#include "Engine/common/CLogManager.h"
#include "Engine/common/CProjector.h"
#include "Engine/common/ControllerLog.h"


namespace {

// Function-local statics are built on first call, so registrations made from other files' static
// initializers find them ready whatever the initialization order.
std::mutex& ManagerFactoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

CProjectorManager::Factory& ManagerFactoryFor(int applicationType)
{
    static CProjectorManager::Factory trv = nullptr;
    static CProjectorManager::Factory trv10 = nullptr;
    // Any type other than 0 maps to the trv10 slot; both callers reject other types before getting
    // here.
    return applicationType == CProjectorManager::kApplicationTypeTRV ? trv : trv10;
}

// These names are used only in log lines; ids without a name log as PARAM_OTHER.
const wchar_t* ParameterName(int id)
{
    switch (id) {
    case 1: return L"PARAM_INTERRUPTPROHIBITION";
    case 3: return L"PARAM_ENCRYPTMODE";
    case 10: return L"PARAM_ALLOW_AUDIOTRANSFER";
    case 11: return L"PARAM_MOVIESENDING_SUPPORTINFO";
    case 14: return L"PARAM_MULTI_HIGH_RESOLUTION";
    case 17: return L"PARAM_CLIENT_RESOLUTION";
    case 19: return L"PARAM_USE_FCN";
    case 20: return L"PARAM_USE_FCVN_MULTITOUCH";
    default: return L"PARAM_OTHER";
    }
}

} // namespace

void CProjectorManager::RegisterFactory(int applicationType, Factory factory)
{
    if (applicationType != kApplicationTypeTRV && applicationType != kApplicationTypeTRV10)
        return;
    std::lock_guard<std::mutex> lock(ManagerFactoryMutex());
    ManagerFactoryFor(applicationType) = factory;
}

CProjectorManager* CProjectorManager::CreateProjectorManager(CProjectionController* controller, int applicationType)
{
    if (applicationType != kApplicationTypeTRV && applicationType != kApplicationTypeTRV10)
        return nullptr;
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(ManagerFactoryMutex());
        // Only the read is locked and the factory runs after release, so a factory that itself
        // calls RegisterFactory cannot deadlock on this non-recursive mutex.
        factory = ManagerFactoryFor(applicationType);
    }
    // An unregistered type yields null, and Initialize runs only on a real object.
    CProjectorManager* manager = factory ? factory() : nullptr;
    if (manager)
        manager->Initialize(controller, applicationType);
    return manager;
}

CProjectorManager::CProjectorManager() = default;

// The map holds its projectors as owned raw pointers, so they are deleted here.
CProjectorManager::~CProjectorManager() { ClearProjectorListCore(); }

void CProjectorManager::Initialize(CProjectionController* controller, int applicationType)
{
    m_pProjectionController = controller;
    m_nApplicationType = applicationType;
}

CProjector* CProjectorManager::MakeProjector(_CProjectorInfo* info)
{
    return CProjector::CreateProjector(GetApplicationType(), info, this);
}

int CProjectorManager::AddProjector(void* data)
{
    static const wchar_t* const kName = L"CProjectorManager::AddProjector";
    auto* info = static_cast<_CProjectorInfo*>(data);
    if (!info)
        return -1;
    int id = info->m_ProjectorID;
    // A duplicate id is refused with -1 before any object is made, so the existing projector is
    // never replaced.
    if (m_mapProjectors.count(id))
        return -1;
    CProjector* projector = MakeProjector(info);
    // A null factory result returns 0 with nothing added.
    if (!projector)
        return 0;
    // Initialize comes first, then the stored shared settings are applied, so a late projector
    // matches those already present.
    projector->Initialize(info);
    PJ_LOG(L"%ls. %ld. SetEncryptMode=%d", LOG_AT(kName), m_nEncryptMode.load());
    projector->SetEncryptMode(m_nEncryptMode.load());
    PJ_LOG(L"%ls. %ld. SetInterruptprohibition=%d", LOG_AT(kName), static_cast<int>(m_bInterruptProhibition.load()));
    projector->SetInterruptprohibition(m_bInterruptProhibition.load());
    PJ_LOG(L"%ls. %ld. SetUseFCNFlg=%d", LOG_AT(kName), m_nUseFCN.load());
    projector->SetUseFCNFlg(m_nUseFCN.load());
    PJ_LOG(L"%ls. %ld. SetUseFcvnMultiTouchFlg=%d", LOG_AT(kName), m_nUseFcvnMultiTouch.load());
    projector->SetUseFcvnMultiTouchFlg(m_nUseFcvnMultiTouch.load());
    PJ_LOG(L"%ls. %ld. SetMultiHighResoMode=%d", LOG_AT(kName), static_cast<int>(m_bMultiHighResoMode.load()));
    projector->SetMultiHighResoMode(m_bMultiHighResoMode.load());
    m_mapProjectors[id] = projector;
    return 0;
}

void CProjectorManager::RemoveProjector(int projectorId)
{
    auto it = m_mapProjectors.find(projectorId);
    if (it == m_mapProjectors.end())
        return;
    delete it->second;
    m_mapProjectors.erase(it);
}

void CProjectorManager::ClearProjectorListCore()
{
    for (auto& entry : m_mapProjectors)
        delete entry.second;
    m_mapProjectors.clear();
}

int CProjectorManager::ClearProjectorList()
{
    ClearProjectorListCore();
    return 0;
}

CProjector* CProjectorManager::GetProjector(int projectorId)
{
    auto it = m_mapProjectors.find(projectorId);
    return it == m_mapProjectors.end() ? nullptr : it->second;
}

// --- Projection mode -----------------------------------------------------------

int CProjectorManager::SetProjectionModeParameter(int projectorId, int mode)
{
    return SetProjectionMode(projectorId, mode, true);
}

int CProjectorManager::SetProjectionMode(int projectorId, int mode, bool parameterOnly)
{
    auto apply = [&](CProjector* projector) {
        return parameterOnly ? projector->SetProjectionModeParameter(mode) : projector->SetProjectionMode(mode);
    };
    // -1 targets every projector, and each one is tried even after a failure. The result is -1 if
    // any failed, and 0 for an empty list.
    if (projectorId == -1) {
        int result = 0;
        for (auto& entry : m_mapProjectors)
            if (apply(entry.second) != 0)
                result = -1;
        return result;
    }
    CProjector* projector = GetProjector(projectorId);
    return projector ? apply(projector) : -1;
}

int CProjectorManager::GetProjectionModeParameter(int projectorId, int* mode)
{
    return GetProjectionMode(projectorId, mode, true);
}

int CProjectorManager::GetProjectionMode(int projectorId, int* mode, bool parameterOnly)
{
    if (!mode)
        return -1;
    auto ask = [&](CProjector* projector, int* out) {
        return parameterOnly ? projector->GetProjectionModeParameter(out) : projector->GetProjectionMode(out);
    };
    // Modes are ORed over the projectors whose query succeeds, and only a single-bit result of 1,
    // 2 or 4 counts as one common mode. For example, two projectors in mode 2 give 2, but modes 1
    // and 2 give 3, so *mode becomes -1. An empty list gives 0 and also -1.
    if (projectorId == -1) {
        int combined = 0;
        for (auto& entry : m_mapProjectors) {
            int value = 0;
            if (ask(entry.second, &value) == 0)
                combined |= value;
        }
        if (combined == 1 || combined == 2 || combined == 4) {
            *mode = combined;
            return 0;
        }
        *mode = -1;
        return -1;
    }
    CProjector* projector = GetProjector(projectorId);
    return projector ? ask(projector, mode) : -1;
}

// --- Parameters ------------------------------------------------------------------

int CProjectorManager::SetProjectionParametersInfo(int parameterId, void* data, int)
{
    static const wchar_t* const kName = L"CProjectorManager::SetProjectionParametersInfo";
    auto* record = static_cast<TRVENGINE_PARAMINFO_COMMONDATA*>(data);
    // Ids above 20 and a null record are ignored. Every path returns 0, so a caller cannot tell an
    // ignored parameter from an applied one.
    if (!record || parameterId > 20)
        return 0;
    switch (parameterId) {
    case kParamInterruptProhibition:
        m_bInterruptProhibition = record->nData != 0;
        PJ_LOG(L"%ls. %ld. Parameter is %ls, flag=%d", LOG_AT(kName), ParameterName(parameterId), record->nData);
        break;
    case kParamEncryptMode:
        PJ_LOG(L"%ls. %ld. Parameter is %ls, mode=%d", LOG_AT(kName), ParameterName(parameterId), record->nData);
        SetEncryptMode(record->nData);
        break;
    case kParamMultiHighResolution:
        m_bMultiHighResoMode = record->nData != 0;
        PJ_LOG(L"%ls. %ld. Parameter is %ls, flag=%d", LOG_AT(kName), ParameterName(parameterId), record->nData);
        break;
    case kParamClientResolution:
        PJ_LOG(L"%ls. %ld. Parameter is %ls, id=%d", LOG_AT(kName), ParameterName(parameterId),
               record->nData & 0xFF);
        // Only the low byte of nData is passed on. The record's own projector id picks one
        // projector, or all of them with -1.
        SetClientResolutionParameter(record->nProjectorID, static_cast<unsigned char>(record->nData & 0xFF));
        break;
    case kParamUseFCN:
        PJ_LOG(L"%ls. %ld. Parameter is %ls, flag=%d", LOG_AT(kName), ParameterName(parameterId), record->nData);
        SetUseFCN(record->nData);
        break;
    case kParamUseFcvnMultiTouch:
        // For an install-less controller multi-touch is forced off, and the zero is written back
        // into the caller's record before it is logged and stored.
        if (m_pProjectionController && m_pProjectionController->IsInstallLess())
            record->nData = 0;
        PJ_LOG(L"%ls. %ld. Parameter is %ls, flag=%d", LOG_AT(kName), ParameterName(parameterId), record->nData);
        SetUseFcvnMultiTouch(record->nData);
        break;
    default:
        PJ_LOG(L"%ls. %ld. Parameter is %ls(%d)", LOG_AT(kName), ParameterName(parameterId), parameterId);
        break;
    }
    return 0;
}

int CProjectorManager::GetProjectionParametersInfo(int parameterId, void* data, int* size)
{
    static const wchar_t* const kName = L"CProjectorManager::GetProjectionParametersInfo";
    // Only 1 to 19 are accepted here, so id 20 returns 0 without touching data.
    if (parameterId < 1 || parameterId > 19)
        return 0;
    switch (parameterId) {
    case kParamInterruptProhibition:
    case kParamEncryptMode:
    case kParamMultiHighResolution:
    case kParamUseFCN: {
        auto* record = static_cast<TRVENGINE_PARAMINFO_COMMONDATA*>(data);
        // The value is written only when *size is exactly 16. Otherwise *size is set to 16 and 0
        // is returned, so a caller can ask with any size and call again.
        if (record && size && *size == kParamRecordSize) {
            int value = 0;
            if (parameterId == kParamInterruptProhibition)
                value = m_bInterruptProhibition.load() ? 1 : 0;
            else if (parameterId == kParamEncryptMode)
                value = m_nEncryptMode.load();
            else if (parameterId == kParamMultiHighResolution)
                value = m_bMultiHighResoMode.load() ? 1 : 0;
            else
                value = m_nUseFCN.load();
            record->nData = value;
            PJ_LOG(L"%ls. %ld. Parameter is %ls, value=%d", LOG_AT(kName), ParameterName(parameterId), value);
        } else if (size) {
            *size = kParamRecordSize;
        }
        return 0;
    }
    case kParamAllowAudioTransfer:
        return IsAllowAudioTransfer(data, size);
    case kParamMovieSendingSupportInfo:
        return GetMovieSendingSupportInfoList(data, size);
    default:
        return 0;
    }
}

int CProjectorManager::SetClientResolutionParameter(int projectorId, unsigned char id)
{
    if (projectorId != -1) {
        CProjector* projector = GetProjector(projectorId);
        return projector ? projector->SendUpdateClientResolution(id) : -1;
    }
    int result = 0;
    // Every projector is sent the id, and the last nonzero result is returned as it is, not mapped
    // to -1.
    for (auto& entry : m_mapProjectors) {
        int each = entry.second->SendUpdateClientResolution(id);
        if (each != 0)
            result = each;
    }
    return result;
}

int CProjectorManager::IsAllowAudioTransfer(void* data, int* size)
{
    static const wchar_t* const kName = L"CProjectorManager::IsAllowAudioTransfer";
    if (!size) {
        PJ_LOG(L"%ls. %ld. nOutParamSize is NULL", LOG_AT(kName));
        return -5;
    }
    if (!data) {
        *size = kParamRecordSize;
        return 0;
    }
    if (*size != kParamRecordSize)
        return -5;
    auto* record = static_cast<TRVENGINE_PARAMINFO_COMMONDATA*>(data);
    // Audio is allowed with no projectors, follows the single projector's capability with one, and
    // is refused with two or more.
    if (m_mapProjectors.empty()) {
        record->nData = 1;
    } else if (m_mapProjectors.size() == 1) {
        bool can = m_mapProjectors.begin()->second->CanSupportAudioSending();
        if (!can)
            PJ_LOG(L"%ls. %ld. Not Support AudioSending", LOG_AT(kName));
        record->nData = can ? 1 : 0;
    } else {
        record->nData = 0;
    }
    return 0;
}

int CProjectorManager::GetMovieSendingSupportInfoList(void* data, int* size)
{
    if (!size)
        return -5;
    std::vector<CProjector*> capable;
    // Only projectors that are connected and report movie-sending support are listed.
    for (auto& entry : m_mapProjectors)
        if (entry.second->IsConnected() && entry.second->CanSupportMovieSending())
            capable.push_back(entry.second);
    const int entrySize = static_cast<int>(sizeof(_TRVENGINE_SUPPORT_MEDIAINFO));
    // For example, two such projectors need 116 plus two entry sizes; none needs 0.
    int needed = capable.empty() ? 0 : kNoticeSize + entrySize * static_cast<int>(capable.size());
    if (!data) {
        *size = needed;
        return 0;
    }
    // The size must match exactly. A change in qualifying projectors between the size query and
    // this call changes the count and gives -5.
    if (*size != needed)
        return -5;
    if (needed == 0)
        return 0;
    auto* bytes = static_cast<unsigned char*>(data);
    std::memset(bytes, 0, static_cast<size_t>(needed));
    // The first 8 bytes hold the total size and the count as two 32-bit values. Entries are copied
    // back to back right after them, and unwritten bytes stay zero from the memset.
    uint32_t head[2] = {static_cast<uint32_t>(needed), static_cast<uint32_t>(capable.size())};
    std::memcpy(bytes, head, sizeof head);
    for (size_t i = 0; i < capable.size(); ++i) {
        _TRVENGINE_SUPPORT_MEDIAINFO info;
        capable[i]->GetMovieSendingSupportInfo(&info);
        std::memcpy(bytes + 8 + i * sizeof info, &info, sizeof info);
    }
    return 0;
}

int CProjectorManager::GetProjectorIDList(std::vector<unsigned int>* ids)
{
    if (!ids)
        return -1;
    // Ids are appended without clearing the vector and come in ascending map order. A negative id
    // wraps when cast to unsigned.
    for (auto& entry : m_mapProjectors)
        ids->push_back(static_cast<unsigned int>(entry.first));
    return 0;
}

// --- Shared settings -------------------------------------------------------------

void CProjectorManager::SetEncryptMode(int mode)
{
    // The value is stored first so projectors added later inherit it, then pushed to each present
    // one. SetUseFCN and SetUseFcvnMultiTouch follow the same pattern.
    m_nEncryptMode = mode;
    for (auto& entry : m_mapProjectors)
        entry.second->SetEncryptMode(mode);
}

void CProjectorManager::SetUseFCN(int use)
{
    m_nUseFCN = use;
    for (auto& entry : m_mapProjectors)
        entry.second->SetUseFCNFlg(use);
}

void CProjectorManager::SetUseFcvnMultiTouch(int use)
{
    m_nUseFcvnMultiTouch = use;
    for (auto& entry : m_mapProjectors)
        entry.second->SetUseFcvnMultiTouchFlg(use);
}

int CProjectorManager::SetPerformanceInfo(CPerformanceInfo* info)
{
    // A null info is refused and the stored one is kept.
    if (!info)
        return -1;
    m_pPerformanceInfo = info;
    for (auto& entry : m_mapProjectors)
        entry.second->SetPerformanceInfo(info);
    return 0;
}

// --- Notices and commands ----------------------------------------------------------

int CProjectorManager::NotifyMessage(int, void* data, int)
{
    // Only the presence of data is checked; the code and size are not used.
    return data ? 0 : -2;
}

int CProjectorManager::CallbackMessage(int code, void* data, int size)
{
    static const wchar_t* const kName = L"CProjectorManager::CallbackMessage";
    PJ_LOG(L"%ls. %ld. nCode=%d pParam=%p nParamSize=%d", LOG_AT(kName), code, data, size);
    if (!m_pProjectionController)
        return -1;
    // While the end flag is set, notices are swallowed with 0 instead of reaching the controller.
    if (m_bEndFlg.load()) {
        PJ_LOG(L"%ls. %ld. Now User Disconnecting...", LOG_AT(kName));
        return 0;
    }
    return m_pProjectionController->CallbackMessage(code, data, size);
}

void CProjectorManager::SetAllDisconnectFlag(int projectorId)
{
    if (projectorId == -1) {
        for (auto& entry : m_mapProjectors)
            entry.second->SetDisconnectFlag();
        return;
    }
    // An unknown id is ignored.
    if (CProjector* projector = GetProjector(projectorId))
        projector->SetDisconnectFlag();
}

int CProjectorManager::SendXCMQRCommand(int projectorId, int command)
{
    // This uses the same fan-out as SetProjectionMode: all projectors are tried, and the result is
    // -1 if any failed.
    if (projectorId == -1) {
        int result = 0;
        for (auto& entry : m_mapProjectors)
            if (entry.second->SendXCMQRCommand(command) != 0)
                result = -1;
        return result;
    }
    CProjector* projector = GetProjector(projectorId);
    return projector ? projector->SendXCMQRCommand(command) : -1;
}

int CProjectorManager::SendProjectorCommand(int projectorId, int command, void* data, int size)
{
    if (projectorId == -1) {
        int result = 0;
        for (auto& entry : m_mapProjectors)
            if (entry.second->SendProjectorCommand(command, data, size) != 0)
                result = -1;
        return result;
    }
    CProjector* projector = GetProjector(projectorId);
    return projector ? projector->SendProjectorCommand(command, data, size) : -1;
}

int CProjectorManager::SendProjectorU2UCommandNWStandbyON(int projectorId)
{
    // These single-projector commands refuse -1 instead of broadcasting.
    if (projectorId == -1)
        return -1;
    CProjector* projector = GetProjector(projectorId);
    return projector ? projector->SendProjectorU2UCommandNWStandbyON() : -1;
}

int CProjectorManager::SendProjectorU2UCommandKeyEmulation(int projectorId, char const* key)
{
    if (projectorId == -1)
        return -1;
    CProjector* projector = GetProjector(projectorId);
    return projector ? projector->SendProjectorU2UCommandKeyEmulation(key) : -1;
}

bool CProjectorManager::StillRunning()
{
    bool running = false;
    // Every projector is asked, with no early exit, and the result is true if any still runs.
    for (auto& entry : m_mapProjectors)
        if (entry.second->StillRunning())
            running = true;
    return running;
}

// --- Queries ---------------------------------------------------------------------

int CProjectorManager::GetLowestIMVersion(unsigned long generations)
{
    // For example, 0x40 gives 1, 0x41 gives 0 because bit 0 is checked first, and 0x80 or 0 give
    // 2.
    if (generations & 0x1FUL)
        return 0;
    if (generations & 0x60UL)
        return 1;
    return 2;
}

bool CProjectorManager::IsNeededReconnectForDisplayChange()
{
    // One projector without configuration-change support forces a reconnect; an empty list needs
    // none.
    for (auto& entry : m_mapProjectors)
        if (!entry.second->IsSupportChangeConfiguration())
            return true;
    return false;
}

int CProjectorManager::GetConnectingProjectorCount()
{
    int count = 0;
    for (auto& entry : m_mapProjectors)
        if (!entry.second->IsExecutedDisconnect())
            ++count;
    return count;
}
