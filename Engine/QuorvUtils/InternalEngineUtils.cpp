/*
 * Chooses the engine the facade drives and builds the records handed to it. A test may install an
 * engine in a process-wide atomic slot, and Engine() returns that engine when one is set, else
 * GetEngineInstance(). The two connect builders zero and size a projector list from one _PjInfo
 * and one _ConnectInfo, then wrap that list and an external buffer in the extended record.
 * TakeProjectAuthority lays out one active screen for the given user and sends it as a
 * PARAM_SCREENDIVSION block.
 */
#include "Engine/QuorvUtils/InternalEngineUtils.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "Engine/QuorvUtils/FacadeLog.h"
#include "Engine/QuorvUtils/QuorvUtilsParams.h"
#include "Engine/QuorvUtils/QuorvUtilsTestHooks.h"
#include "Engine/common/CEngine.h"
#include "Engine/common/EngineRecords.h"
#include "Engine/common/TRVEngineUserList.h"

namespace {

std::atomic<IEngine*>& InstalledEngine()
{
    // A function-local static is built once, on first use, even under concurrent calls; null means
    // no test engine is installed.
    static std::atomic<IEngine*> engine{nullptr};
    return engine;
}

} // namespace

IEngine* InstallQuorvUtilsEngineForTesting(IEngine* engine)
{
    // Returns the engine installed before, so a test can reinstall it when done.
    return InstalledEngine().exchange(engine);
}

IEngine* InternalEngineUtils::Engine()
{
    IEngine* engine = InstalledEngine().load();
    // Reads the slot on every call, so an install or restore takes effect on the next engine call.
    return engine ? engine : GetEngineInstance();
}

void InternalEngineUtils::CreateConnectPjListIntPtrFrom(_TRVENGINE_CONNECTPROJLIST* list, const _PjInfo* pjInfo,
                                                        int count, const _ConnectInfo* connectInfo)
{
    // Zeroing first leaves every field not set below, and every entry after the first, at 0.
    std::memset(list, 0, sizeof *list);
    list->nSize = sizeof *list;
    // Only QU_CONNECT_MODE_EASY gives 1; manual mode and any other value give 0.
    list->nConnectMode = connectInfo->connectMode == QU_CONNECT_MODE_EASY ? 1 : 0;
    list->nApplicationKind = 3;
    list->nCount = static_cast<uint32_t>(count);
    _TRVENGINE_CONNECTPROJ_ENTRY& entry = list->Entries[0];
    entry.nSize = sizeof entry;
    entry.nProjectorID = pjInfo->id;
    static_assert(sizeof entry.wszKeyword == sizeof connectInfo->keyword);
    // Copies all 16 wide characters, including the terminator and any bytes after it; the
    // static_assert above keeps the copy inside both arrays.
    std::memcpy(entry.wszKeyword, connectInfo->keyword, sizeof entry.wszKeyword);
    // GetDisplayID returns -1 for every projector.
    entry.nDisplayID = GetDisplayID(pjInfo);
}

void InternalEngineUtils::CreateConnectListExPtrFrom(_TRVENGINE_CONNECTPROJLIST_EX* ex,
                                                     _TRVENGINE_CONNECTPROJLIST* list,
                                                     _TRVENGINE_EXTERNAL_BUFFERINFO* buffer)
{
    std::memset(ex, 0, sizeof *ex);
    ex->nSize = sizeof *ex;
    ex->pConnectList = list;
    ex->pExternalBufferInfo = buffer;
}

int InternalEngineUtils::GetDisplayID(const _PjInfo*)
{
    return -1;
}

int InternalEngineUtils::TakeProjectAuthority(int userId)
{
    static const wchar_t* const kFunction = L"InternalEngineUtils::TakeProjectAuthority()";
    // The record announces 99 bytes but declares 96: it goes in a zero-filled
    // buffer of the announced size, so a reader of that size stays inside.
    _TRVENGINE_MULTILAYOUT layout{};
    layout.nSize = kTRVEngineMultiLayoutSize;
    layout.nLayoutType = 0;
    layout.nScreenTableSize = kTRVEngineScreenTableSize;
    layout.nScreenCount = 4;
    layout.screens[0].nType = 1;
    // The user id is stored as an unsigned field, so the default -1 held by ConnectionUseCase
    // would arrive as the all-ones value.
    layout.screens[0].UserUniqID = static_cast<uint32_t>(userId);
    layout.screens[0].bActiveFlg = 1;
    static_assert(sizeof layout <= kTRVEngineMultiLayoutSize);
    // The static_assert guarantees the memcpy below fits in this buffer.
    std::vector<uint8_t> block(kTRVEngineMultiLayoutSize, 0);
    std::memcpy(block.data(), &layout, sizeof layout);

    QU_UILOG(L"%ls call SetParametersInfo(SCREENDIVSION, ProjectionOnlyMySelf)", kFunction);
    const int result = Engine()->SetParametersInfo(PARAM_SCREENDIVSION, block.data(),
                                                   static_cast<int>(kTRVEngineMultiLayoutSize));
    QU_UILOG(L"%ls SetParametersInfo() Ret:%d", kFunction, result);
    return 0;
}
