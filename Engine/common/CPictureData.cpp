// Encoding condition, geometry and life cycle of the picture data.
#include "Engine/common/CPictureData.h"
#include "Engine/common/LogSite.h"

#include <unistd.h>

#include <cstdlib>
#include <new>

#include "Engine/Mac/CommonMac/CGeometoryMac.h"
#include "Engine/Mac/CommonMac/CPictureEncoderMac.h"
#include "Engine/common/CDIB.h"
#include "Engine/common/CEncodeMemoryData.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CMemList.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CPictureCalculator.h"
#include "Engine/common/Capability/CapabilityList.h"

namespace {

constexpr int kParallelPageSize = 4096;

bool ParallelPath(const CPictureData& data)
{
    // DecideWhetherToUseTBB always returns true, so the multi-thread memory lists are set up only
    // when the system page size is 4096 bytes.
    return data.DecideWhetherToUseTBB() && sysconf(_SC_PAGESIZE) == kParallelPageSize;
}

unsigned char* ZeroedBuffer(int width, int height)
{
    // Negative sizes count as zero, and each pixel gets kBufferBytesPerPixel (16) bytes. For
    // example, 256 × 256 gives 1,048,576 bytes. At least one byte is requested, so a zero size
    // still yields a real allocation.
    const size_t bytes = static_cast<size_t>(width > 0 ? width : 0) * static_cast<size_t>(height > 0 ? height : 0) *
                         CPictureData::kBufferBytesPerPixel;
    return static_cast<unsigned char*>(std::calloc(bytes > 0 ? bytes : 1, 1));
}

} // namespace

CPictureData::CPictureData() = default;

CPictureData::~CPictureData() { Release(); }

int CPictureData::Initialize(int dispWidth, int dispHeight, int bpp, CapabilityList* caps, int panelWidth,
                             int panelHeight, int allocWidth, int allocHeight)
{
    // These are preconditions. On failure it returns -1 and leaves every member untouched.
    if (!caps || dispWidth == 0 || dispHeight == 0 || bpp == 0)
        return -1;
    // The work area starts equal to the display. Only UpdateDisplaySettingsForWaiting later lets
    // the two differ.
    m_nDispWidth = m_nDispWidthWorkArea = dispWidth;
    m_nDispHeight = m_nDispHeightWorkArea = dispHeight;
    m_nBpp = m_nDispBpp = bpp;

    const auto depth = static_cast<unsigned short>(bpp);
    // A panel size of zero means the capability list derives it from the display size. A non-zero
    // argument overrides it.
    m_nPanelWidth = panelWidth != 0 ? panelWidth : caps->getDataWidth(static_cast<unsigned short>(dispWidth));
    m_nPanelHeight = panelHeight != 0 ? panelHeight : caps->getDataHeight(static_cast<unsigned short>(dispHeight));
    // The alloc size falls back to the panel size. It is the size CalcEncodeMemorySize later
    // multiplies out.
    m_nAllocWidth = allocWidth != 0 ? allocWidth : m_nPanelWidth;
    m_nAllocHeight = allocHeight != 0 ? allocHeight : m_nPanelHeight;

    m_nAlignX = caps->getAlignX();
    m_nAlignY = caps->getAlignY();
    m_nMinWidth = caps->getMinWidth();
    m_nMinHeight = caps->getMinHeight();
    m_nUnitWidth = caps->getUnitWidth();
    m_nUnitHeight = caps->getUnitHeight();
    m_nMaxWidth = caps->getMaxWidth();
    m_nMaxHeight = caps->getMaxHeight();
    // The minimum rectangle size is floored at kMinRectSize (48), whatever the capabilities
    // report.
    if (m_nMinWidth < kMinRectSize)
        m_nMinWidth = kMinRectSize;
    if (m_nMinHeight < kMinRectSize)
        m_nMinHeight = kMinRectSize;

    m_bSupportJPEG = caps->isSupportJPEG();
    m_bSupportRAW32 = caps->isSupportRAW32();
    m_bSupportRAW16 = caps->isSupportRAW16();
    m_bSupportRAW24 = caps->isSupportRAW24();
    m_bSupportZLIB = caps->isSupportZLIB();
    m_bSupportLZO = caps->isSupportLZO();
    m_bSupportRAWEX = caps->isSupportRAWEX();
    m_bSupportLZOEX = caps->isSupportLZOEX();
    m_bSupportJpegEX = caps->isSupportJpegEX();
    m_bSupportZVQ = caps->isSupportZVQ();
    m_bSupportExProtocol = caps->isSupportExProtocol();

    // The raw, picture and flat encoding words are chosen for the colour depth in bpp.
    m_wRawEncoding = caps->getEncodingTRVRaw(depth);
    m_wPicEncoding = caps->getEncodingTRVPic(depth);
    m_wFlatEncoding = caps->getEncodingTRVFlat(depth);
    m_bHighQualityResize = caps->isHighQualityResizeRequired(static_cast<unsigned short>(m_nDispWidth),
                                                             static_cast<unsigned short>(m_nDispHeight));
    m_bVolm2HoxeIncluding = caps->isVolm2HoxeIncluding();

    // A maximum of zero from the capabilities falls back to m_nDefaultMaxSize (256).
    if (m_nMaxWidth == 0)
        m_nMaxWidth = m_nDefaultMaxSize;
    if (m_nMaxHeight == 0)
        m_nMaxHeight = m_nDefaultMaxSize;

    // The old buffers are freed first so a second Initialize does not leak. Both buffers are sized
    // by the maximum rectangle size, not by the display.
    std::free(m_pLinearBuffer);
    std::free(m_pTranslationBuffer);
    m_pLinearBuffer = ZeroedBuffer(m_nMaxWidth, m_nMaxHeight);
    m_pTranslationBuffer = ZeroedBuffer(m_nMaxWidth, m_nMaxHeight);

    delete m_pGeometory;
    // On allocation failure it returns -2. The buffers allocated above stay until Release.
    m_pGeometory = new (std::nothrow) CGeometoryMac();
    if (!m_pGeometory)
        return -2;

    const bool parallel = ParallelPath(*this);
    // With double buffering two memory lists are prepared. Call SetUseDoubleBuffer or
    // SetPerformance before Initialize for the choice to count. Existing lists are reused and
    // initialised again.
    const int halves = m_bUseDoubleBuffer ? 2 : 1;
    for (int i = 0; i < halves; ++i) {
        if (!m_pEncodeMemory[i])
            m_pEncodeMemory[i] = new CMemList();
        // Each list gets alloc width × height × 16 bytes. For example, 1920 × 1080 gives
        // 33,177,600 bytes.
        m_pEncodeMemory[i]->Init(static_cast<unsigned long>(CalcEncodeMemorySize()));
        if (parallel) {
            if (!m_pEncodeMemoryMulti[i])
                m_pEncodeMemoryMulti[i] = new CMemListMultiThread();
            m_pEncodeMemoryMulti[i]->Init(static_cast<unsigned long>(CalcEncodeMemorySize()));
        }
    }

    delete m_pPictureEncoder;
    m_pPictureEncoder = new (std::nothrow) CPictureEncoderMac();
    // The encoder receives the flag set earlier through NeedSyncroProcess. A non-zero result is
    // logged and turned into -3, and the encoder object stays in m_pPictureEncoder.
    const int encoderResult = m_pPictureEncoder ? m_pPictureEncoder->Initialize(m_bNeedSyncroProcess) : -1;
    if (encoderResult != 0) {
        if (g_pPrjControllerLog)
            g_pPrjControllerLog->outW(L"%ls - CPictureEncoder isn't initialized. - err=%d.",
                                      L"CPictureData::Initialize()", encoderResult);
        return -3;
    }
    // Only padding stored by SetAllocPaddingSize before this point reaches the encoder here.
    m_pPictureEncoder->SetAllocPaddingSize(m_nHeadPadding, m_nTailPadding);

    m_nTargetPlatform = caps->getMaxPlatform();
    m_nResizeUpdateArea = 0;
    // SetPicturePartition never stores less than 1 and the default is 1, so Initialize normally
    // ends by building the trimmed and resize geometry and DIBs. Its return value becomes this
    // method's result.
    if (m_nPicturePartition != 0)
        return SetPicturePartition(m_nPicturePartition);
    return 0;
}

void CPictureData::FreeMemoryMap(MemoryMap& map)
{
    // Each non-null entry is released and deleted; null entries are skipped. The map is left
    // empty.
    for (auto& entry : map) {
        if (entry.second) {
            entry.second->Release();
            delete entry.second;
        }
    }
    map.clear();
}

// Every owning pointer is nulled after deletion, so Release can run again, including from the
// destructor after an explicit call.
void CPictureData::Release()
{
    if (m_pTrimmedDIB) {
        m_pTrimmedDIB->Release();
        delete m_pTrimmedDIB;
        m_pTrimmedDIB = nullptr;
    }
    // The resize DIB is deleted only when this object created it. The source DIB is never owned
    // and is only forgotten.
    if (m_bOwnResizeDIB && m_pResizeDIB) {
        m_pResizeDIB->Release();
        delete m_pResizeDIB;
    }
    m_pResizeDIB = nullptr;
    m_bOwnResizeDIB = false;
    m_pSourceDIB = nullptr;
    std::free(m_pLinearBuffer);
    m_pLinearBuffer = nullptr;
    std::free(m_pTranslationBuffer);
    m_pTranslationBuffer = nullptr;
    FreeMemoryMap(m_LinearMemoryMap);
    FreeMemoryMap(m_WorkMemoryMap);
    for (int i = 0; i < 2; ++i) {
        if (m_pEncodeMemory[i]) {
            m_pEncodeMemory[i]->Release();
            delete m_pEncodeMemory[i];
            m_pEncodeMemory[i] = nullptr;
        }
        if (m_pEncodeMemoryMulti[i]) {
            m_pEncodeMemoryMulti[i]->Release();
            delete m_pEncodeMemoryMulti[i];
            m_pEncodeMemoryMulti[i] = nullptr;
        }
    }
    delete m_pGeometory;
    m_pGeometory = nullptr;
    delete m_pPictureEncoder;
    m_pPictureEncoder = nullptr;
    // A performance object that was only borrowed through SetPerformance is neither deleted nor
    // cleared.
    if (m_bOwnPerformanceInfo) {
        delete m_pPerformanceInfo;
        m_pPerformanceInfo = nullptr;
        m_bOwnPerformanceInfo = false;
    }
    m_UpdateRectList.Clear();
    m_SendRectList.Clear();
    m_EncodeChunkList[0].Release();
    m_EncodeChunkList[1].Release();
    // The current chunk list points into m_EncodeChunkList, so it is cleared together with them.
    m_pEncodeChunkList = nullptr;
    m_ResendMatrix.ReleaseMatrix();
}

int CPictureData::CalcEncodeMemorySize() const
{
    // The product is taken in 64 bits so the multiplication cannot overflow int, then narrowed
    // back to int.
    return static_cast<int>(static_cast<int64_t>(m_nAllocWidth) * m_nAllocHeight * kBufferBytesPerPixel);
}

void CPictureData::SetPerformanceInstance(CPerformanceInfo* perf)
{
    // This takes ownership of perf. The previously owned object is deleted unless it is the same
    // pointer. Derived settings are refreshed only by a later SetPerformance.
    if (m_bOwnPerformanceInfo && m_pPerformanceInfo != perf)
        delete m_pPerformanceInfo;
    m_pPerformanceInfo = perf;
    m_bOwnPerformanceInfo = true;
}

void CPictureData::SetPerformance(CPerformanceInfo* perf)
{
    // When an owned instance exists, only the performance level of perf is copied into it and the
    // pointer is kept. Otherwise perf is borrowed and may be null.
    if (m_bOwnPerformanceInfo) {
        if (m_pPerformanceInfo && perf)
            m_pPerformanceInfo->SetPerformance(perf->GetPerformance());
    } else {
        m_pPerformanceInfo = perf;
    }
    // A null performance object leaves all cached settings as they were.
    if (!m_pPerformanceInfo)
        return;
    m_nSmoothThreshold = m_pPerformanceInfo->GetSmoothThreshold();
    m_bDivideRect = m_pPerformanceInfo->IsDividRectEnable();
    m_bResizeFullScreen = m_pPerformanceInfo->IsResizeFullScreen();
    // Double-buffer and edge settings come from static members, not from the instance. They affect
    // memory lists only at the next Initialize.
    m_bUseDoubleBuffer = CPerformanceInfo::IsUseDoubleBuffer();
    m_bShowRectEdge = CPerformanceInfo::IsShowRectEdge();
    // The resize method may come from the performance object, so the resize type is decided again.
    DecideResizeType();
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"%ls - (%p) IMVer.=%d, Performance=%d, SParam=%d, DivEnable=%d, ResizeFull=%d, "
                                  L"ScalingLogic=%d, UseDoubleBuf=%d",
                                  L"CPictureData::SetPerformance()", static_cast<void*>(this),
                                  m_pPerformanceInfo->GetLowestIMVersion(), m_pPerformanceInfo->GetPerformance(),
                                  m_nSmoothThreshold, m_bDivideRect ? 1 : 0, m_bResizeFullScreen ? 1 : 0,
                                  m_nResizeType, m_bUseDoubleBuffer ? 1 : 0);
}

void CPictureData::SetAllocPaddingSize(int head, int tail)
{
    // This only stores and logs the values. The encoder gets them in Initialize, or through
    // ApplyEncoderPadding.
    m_nHeadPadding = head;
    m_nTailPadding = tail;
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"%ls. %ld HeadPadding=%d, TailPadding=%d, ",
                                  LOG_AT(L"CPictureData::SetAllocPaddingSize"), head, tail);
}

void CPictureData::ApplyEncoderPadding(int head, int tail)
{
    if (m_pPictureEncoder)
        m_pPictureEncoder->SetAllocPaddingSize(head, tail);
}

int CPictureData::SetExternalProecess(std::list<CExternalProcess*>* processes)
{
    // It returns -1 for a null list and -2 before Initialize or after Release. Otherwise it
    // returns the encoder's result.
    if (!processes)
        return -1;
    if (!m_pPictureEncoder)
        return -2;
    return m_pPictureEncoder->SetExternalProecess(processes);
}

int CPictureData::SetPicturePartition(int partition)
{
    // Values below 1 become 1. While the panel size is unknown, only the partition is stored and 0
    // is returned.
    m_nPicturePartition = partition < 1 ? 1 : partition;
    if (m_nPanelWidth == 0 || m_nPanelHeight == 0)
        return 0;

    m_nResizeWidth = m_nPanelWidth;
    m_nResizeHeight = m_nPanelHeight;
    // Partition 2 halves the width and 4 halves both sides; any other value keeps the panel size.
    // For example, panel 1280 × 800 gives 640 × 800 or 640 × 400.
    if (m_nPicturePartition == 2) {
        m_nResizeWidth /= 2;
    } else if (m_nPicturePartition == 4) {
        m_nResizeWidth /= 2;
        m_nResizeHeight /= 2;
    }
    const wchar_t* const where = L"CPictureData::SetPicturePartition()";
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"%ls. %ld - m_nResizeWidth=%d, m_nResizeHeight=%d", LOG_AT(where), m_nResizeWidth,
                                  m_nResizeHeight);

    double marginWidth = 0, marginHeight = 0;
    // Margins are added so that the display is centred on a canvas of the resize aspect ratio. The
    // work area gets its own canvas below.
    CPictureCalculator::CalcMargin(m_nDispWidth, m_nDispHeight, m_nResizeWidth, m_nResizeHeight, &marginWidth,
                                   &marginHeight);
    m_nTrimmedWidth = m_nDispWidth + static_cast<int>(marginWidth);
    m_nTrimmedHeight = m_nDispHeight + static_cast<int>(marginHeight);
    marginWidth = marginHeight = 0;
    CPictureCalculator::CalcMargin(m_nDispWidthWorkArea, m_nDispHeightWorkArea, m_nResizeWidth, m_nResizeHeight,
                                   &marginWidth, &marginHeight);
    m_nTrimmedWidthWorkArea = m_nDispWidthWorkArea + static_cast<int>(marginWidth);
    m_nTrimmedHeightWorkArea = m_nDispHeightWorkArea + static_cast<int>(marginHeight);
    // The offset is half of the margin, rounded down. For example, display 1920 × 1080 on a 1920 ×
    // 1200 canvas gives offset X 0 and offset Y 60.
    m_nTrimmedOffsetX = (m_nTrimmedWidth - m_nDispWidth) / 2;
    m_nTrimmedOffsetY = (m_nTrimmedHeight - m_nDispHeight) / 2;
    m_nTrimmedOffsetXWorkArea = (m_nTrimmedWidthWorkArea - m_nDispWidthWorkArea) / 2;
    m_nTrimmedOffsetYWorkArea = (m_nTrimmedHeightWorkArea - m_nDispHeightWorkArea) / 2;
    if (g_pPrjControllerLog) {
        g_pPrjControllerLog->outW(L"%ls. %ld - m_nDispWidth=%d m_nDispHeight=%d m_nDispWidthWorkArea=%d "
                                  L"m_nDispHeightWorkArea=%d m_nResizeWidth=%d, m_nResizeHeight=%d",
                                  LOG_AT(where), m_nDispWidth, m_nDispHeight, m_nDispWidthWorkArea,
                                  m_nDispHeightWorkArea, m_nResizeWidth, m_nResizeHeight);
        g_pPrjControllerLog->outW(L"%ls. %ld - m_nTrimmedWidth=%d m_nTrimmedHeight=%d m_nTrimmedWidthWorkArea=%d "
                                  L"m_nTrimmedHeightWorkArea=%d",
                                  LOG_AT(where), m_nTrimmedWidth, m_nTrimmedHeight, m_nTrimmedWidthWorkArea,
                                  m_nTrimmedHeightWorkArea);
        g_pPrjControllerLog->outW(L"%ls. %ld - m_nTrimmedOffsetX=%d m_nTrimmedOffsetY=%d m_nTrimmedOffsetXWorkArea=%d "
                                  L"m_nTrimmedOffsetYWorkArea=%d",
                                  LOG_AT(where), m_nTrimmedOffsetX, m_nTrimmedOffsetY, m_nTrimmedOffsetXWorkArea,
                                  m_nTrimmedOffsetYWorkArea);
    }

    // The trim unit is the smallest trimmed width that maps to whole resize pixels. For example,
    // trimmed 1920 and resize 1280 give gcd 640 and a unit of 3 (3 trimmed pixels make 2 resize
    // pixels).
    const int divisor = CPictureCalculator::gcd(m_nResizeWidth, m_nTrimmedWidth);
    m_nTrimUnit = divisor > 0 ? m_nTrimmedWidth / divisor : 1;

    double cellWidth = 0, cellHeight = 0;
    CPictureCalculator::CalcGridSize(m_nTrimmedWidth, m_nTrimmedHeight, m_nResizeWidth, m_nResizeHeight, &cellWidth,
                                     &cellHeight, kGridCellMaxWidth, kGridCellMaxHeight);
    // The column and row counts are truncated. A zero cell size gives zero columns or rows.
    m_nGridColumns = cellWidth > 0 ? static_cast<int>(m_nTrimmedWidth / cellWidth) : 0;
    m_nGridRows = cellHeight > 0 ? static_cast<int>(m_nTrimmedHeight / cellHeight) : 0;

    // A trimmed DIB is made only for non-default picture data (the default is true). It is
    // recreated at every geometry change.
    if (!m_bDefaultPicData) {
        if (m_pTrimmedDIB) {
            m_pTrimmedDIB->Release();
            delete m_pTrimmedDIB;
        }
        m_pTrimmedDIB = new CDIB();
        m_pTrimmedDIB->CreateBuffer(m_nTrimmedWidth, m_nTrimmedHeight, m_nBpp, nullptr);
    }
    if (m_bOwnResizeDIB && m_pResizeDIB) {
        m_pResizeDIB->Release();
        delete m_pResizeDIB;
    }
    m_pResizeDIB = nullptr;
    // A separate resize picture exists only when scaling is needed. When the sizes match,
    // m_pResizeDIB stays null.
    m_bOwnResizeDIB = m_nResizeWidth != m_nTrimmedWidth || m_nResizeHeight != m_nTrimmedHeight;
    if (m_bOwnResizeDIB) {
        m_pResizeDIB = new CDIB();
        m_pResizeDIB->CreateBuffer(m_nResizeWidth, m_nResizeHeight, m_nBpp, nullptr);
    }

    m_ResendMatrix.ReleaseMatrix();
    // The resend matrix covers the resize picture. Its cells are at least 32 pixels, and after
    // Initialize the minimum is at least 48, so cells are normally 48 or larger.
    m_ResendMatrix.CreateMatrix(m_nResizeWidth, m_nResizeHeight,
                                m_nMinWidth > kResendCellMinSize ? m_nMinWidth : kResendCellMinSize,
                                m_nMinHeight > kResendCellMinSize ? m_nMinHeight : kResendCellMinSize);
    DecideResizeType();
    // The 16-bit raw-ex colour mode is requested only when the capabilities include it and the
    // display depth is 16.
    if (m_pPictureEncoder)
        m_pPictureEncoder->setRequiredRawEx16bitColor(m_bVolm2HoxeIncluding && m_nDispBpp == 16);
    return 0;
}

void CPictureData::DecideResizeType()
{
    // A non-zero resize method from the performance object overrides everything below.
    const int tuned = m_pPerformanceInfo ? m_pPerformanceInfo->GetResizeMethod() : 0;
    if (tuned != 0) {
        m_nResizeType = tuned;
        return;
    }
    // Type 8 is chosen only when high-quality resizing is required and the canvas exceeds the
    // panel on both axes. For example, 1920 × 1200 over 1280 × 800 gives 8; otherwise the type is
    // 2. Any partition above 1 forces 8.
    const bool shrink = m_nTrimmedWidth > m_nPanelWidth && m_nTrimmedHeight > m_nPanelHeight;
    m_nResizeType = m_bHighQualityResize && shrink ? 8 : 2;
    if (m_nPicturePartition > 1)
        m_nResizeType = 8;
}

int CPictureData::UpdateDisplaySettings(int width, int height, int bpp)
{
    // Unlike the waiting variant, this moves the work area and the display depth too, and clears
    // any lower-bpp request.
    m_nDispWidth = m_nDispWidthWorkArea = width;
    m_nDispHeight = m_nDispHeightWorkArea = height;
    m_nBpp = bpp;
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"%ls - DispW=%d, DispH=%d, DispBpp=%d", L"CPictureData::UpdateDisplaySettings()",
                                  width, height, bpp);
    m_nDispBpp = bpp;
    if (m_pPictureEncoder)
        m_pPictureEncoder->RequireLowerBpp(false);
    return SetPicturePartition(m_nPicturePartition);
}

int CPictureData::UpdateDisplaySettingsForWaiting(int width, int height, int bpp)
{
    // The work area and m_nDispBpp keep their earlier values. A depth above the display depth, for
    // example 32 over 16, asks the encoder for a lower bpp.
    m_nDispWidth = width;
    m_nDispHeight = height;
    m_nBpp = bpp;
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"%ls - WaintingW=%d, WaintingH=%d, WaintingBpp=%d, DispBpp=%d",
                                  L"CPictureData::UpdateDisplaySettingsForWaiting()", width, height, bpp, m_nDispBpp);
    if (m_pPictureEncoder)
        m_pPictureEncoder->RequireLowerBpp(bpp > m_nDispBpp);
    return SetPicturePartition(m_nPicturePartition);
}

int CPictureData::UpdateClientResolution(uint8_t resolutionId, int width, int height)
{
    // It returns -1 for a zero size. It returns -2 when the panel size is unchanged, and the
    // resolution id is then not stored either.
    if (width == 0 || height == 0)
        return -1;
    if (width == m_nPanelWidth && height == m_nPanelHeight)
        return -2;
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"%ls. %ld - m_nClientResolution=%d, nResoID=%d, ",
                                  LOG_AT(L"CPictureData::UpdateClientResolution()"),
                                  m_nClientResolution, resolutionId);
    m_nClientResolution = resolutionId;
    m_nPanelWidth = width;
    m_nPanelHeight = height;
    return SetPicturePartition(m_nPicturePartition);
}

namespace {
int ToResize(int value, int resizeWidth, int trimmedWidth)
{
    // The value is scaled by resize/trimmed in 64 bits and truncated. For example, 60 × 1280 /
    // 1920 gives 40. Callers must pass a non-zero trimmedWidth.
    return static_cast<int>(static_cast<int64_t>(value) * resizeWidth / trimmedWidth);
}
} // namespace

int CPictureData::GetResizeWorkAreaOffsetX() const
{
    // Each work-area getter returns 0 until the geometry exists. All four scale by the width
    // ratio, since the trimmed canvas has the resize picture's aspect ratio.
    return m_nTrimmedWidthWorkArea == 0 ? 0 : ToResize(m_nTrimmedOffsetXWorkArea, m_nResizeWidth, m_nTrimmedWidthWorkArea);
}

int CPictureData::GetResizeWorkAreaOffsetY() const
{
    return m_nTrimmedWidthWorkArea == 0 ? 0 : ToResize(m_nTrimmedOffsetYWorkArea, m_nResizeWidth, m_nTrimmedWidthWorkArea);
}

int CPictureData::GetResizeWorkAreaWidth() const
{
    return m_nTrimmedWidthWorkArea == 0 ? 0 : ToResize(m_nDispWidthWorkArea, m_nResizeWidth, m_nTrimmedWidthWorkArea);
}

int CPictureData::GetResizeWorkAreaHeight() const
{
    return m_nTrimmedWidthWorkArea == 0 ? 0 : ToResize(m_nDispHeightWorkArea, m_nResizeWidth, m_nTrimmedWidthWorkArea);
}

void CPictureData::SetConditionForTesting(const ConditionForTesting& c)
{
    // The values are stored as given. Neither the floor of 48 nor the 256 maximum fallback is
    // applied, and the RAW24, LZOEX and ExProtocol flags keep their earlier values.
    m_nAlignX = c.alignX;
    m_nAlignY = c.alignY;
    m_nUnitWidth = c.unitWidth;
    m_nUnitHeight = c.unitHeight;
    m_nMinWidth = c.minWidth;
    m_nMinHeight = c.minHeight;
    m_nMaxWidth = c.maxWidth;
    m_nMaxHeight = c.maxHeight;
    m_bSupportJPEG = c.jpeg;
    m_bSupportRAW32 = c.raw32;
    m_bSupportRAW16 = c.raw16;
    m_bSupportZLIB = c.zlib;
    m_bSupportLZO = c.lzo;
    m_bSupportRAWEX = c.rawex;
    m_bSupportJpegEX = c.jpegex;
    m_bSupportZVQ = c.zvq;
    m_wRawEncoding = c.raw;
    m_wPicEncoding = c.pic;
    m_wFlatEncoding = c.flat;
    m_nSmoothThreshold = c.smoothThreshold;
}

void CPictureData::SetGeometryForTesting(int resizeWidth, int resizeHeight, int trimmedWidth, int trimmedHeight,
                                         int trimUnit)
{
    // Only these fields change. Offsets, grid, DIBs, resend matrix and resize type are not
    // rebuilt.
    m_nResizeWidth = resizeWidth;
    m_nResizeHeight = resizeHeight;
    m_nTrimmedWidth = trimmedWidth;
    m_nTrimmedHeight = trimmedHeight;
    m_nTrimUnit = trimUnit;
}
