#pragma once
// Everything one group of projectors with a common encoding condition needs
// to turn captured pixels into encoded picture data: the condition read from
// their capabilities, the picture geometry (display, trimmed canvas, resize
// picture), the pixel buffers, the rectangle lists of the frame and the
// chunk lists the encoded frame goes into.
//
// Three pixel spaces: display (the captured picture), trimmed (the display
// centred on a black canvas of the sent picture's aspect ratio) and resize
// (the picture the projectors receive; all send rectangles live there).
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <vector>

#include "Base/LumoraExport.h"
#include "Engine/common/CEncodeChunk.h"
#include "Engine/common/ConcurrentHashMap.h"
#include "Engine/common/CRectList.h"
#include "Engine/common/CRectMatrix.h"
#include "Engine/common/RectTypes.h"

class CDIB;
class CapabilityList;
class CEncodeMemoryData;
class CExternalProcess;
class CGeometoryMac;
class CMemList;
class CMemListMultiThread;
class CPerformanceInfo;
class CPictureEncoderMac;

class LUMORA_EXPORT CPictureData {
public:
    // Encode types handed to the encoder; kEncodePerRect decides per rectangle.
    enum EncodeType {
        kEncodeJPEG = 0,
        kEncodeRAW32 = 1,
        kEncodeRAW16 = 2,
        kEncodeRAWEX = 3,
        kEncodeZLIB = 4,
        kEncodeLZO = 5,
        kEncodeZVQ = 6,
        kEncodePerRect = 7,
    };
    // Capability encoding words (sub-encoding × 256 + encoding).
    static constexpr uint16_t kCapJPEG = 2311;
    static constexpr int kMinRectSize = 48;
    static constexpr int kGridCellMaxWidth = 350;
    static constexpr int kGridCellMaxHeight = 240;
    static constexpr int kResendCellMinSize = 32;
    static constexpr int kOptimizeCellSize = 8;
    static constexpr int kMaxMergedRects = 256;
    static constexpr int kJpegMargin = 16;
    static constexpr int kBufferBytesPerPixel = 16;

    CPictureData();
    ~CPictureData();
    CPictureData(const CPictureData&) = delete;
    CPictureData& operator=(const CPictureData&) = delete;

    // Life cycle and set-up.
    int Initialize(int dispWidth, int dispHeight, int bpp, CapabilityList* caps, int panelWidth, int panelHeight,
                   int allocWidth, int allocHeight);
    void Release();
    int CalcEncodeMemorySize() const;
    bool DecideWhetherToUseTBB() const { return true; }
    void SetPerformanceInstance(CPerformanceInfo* perf);
    void SetPerformance(CPerformanceInfo* perf);
    void SetAllocPaddingSize(int head, int tail);
    int SetExternalProecess(std::list<CExternalProcess*>* processes);

    // Geometry.
    int SetPicturePartition(int partition);
    int UpdateDisplaySettings(int width, int height, int bpp);
    int UpdateDisplaySettingsForWaiting(int width, int height, int bpp);
    int UpdateClientResolution(uint8_t resolutionId, int width, int height);
    void DecideResizeType();
    int GetResizeWorkAreaOffsetX() const;
    int GetResizeWorkAreaOffsetY() const;
    int GetResizeWorkAreaWidth() const;
    int GetResizeWorkAreaHeight() const;

    // One field each.
    int GetPanelWidth() const { return m_nPanelWidth; }
    int GetPanelHeight() const { return m_nPanelHeight; }
    int GetPicturePartition() const { return m_nPicturePartition; }
    int GetResizeWidth() const { return m_nResizeWidth; }
    int GetResizeHeight() const { return m_nResizeHeight; }
    int GetBpp() const { return m_nBpp; }
    CEncodeChunkList* GetEncodeChunkList() const { return m_pEncodeChunkList; }
    CPictureEncoderMac* GetPictureEncoder() const { return m_pPictureEncoder; }
    int GetResizeUpdateArea() const { return m_nResizeUpdateArea; }
    int GetTargetPlatform() const { return m_nTargetPlatform; }
    uint8_t GetClientResolution() const { return m_nClientResolution; }
    void SetClientResolution(uint8_t resolutionId) { m_nClientResolution = resolutionId; }
    bool IsDefaultPicData() const { return m_bDefaultPicData; }
    void SetDefaultPicData(bool value) { m_bDefaultPicData = value; }
    void NeedSyncroProcess(bool value) { m_bNeedSyncroProcess = value; }
    void SetUseDoubleBuffer(bool value) { m_bUseDoubleBuffer = value; }
    void SetEncodeType(int type) { m_nEncodeType = type; }
    void SetUSBType(int type) { m_nUSBType = type; }
    void SetPastTime(int milliseconds) { m_nPastTime = milliseconds; }
    bool IsSetPerformanceInfoInstance() const { return m_bOwnPerformanceInfo; }
    bool IsExistUpdateRects() const { return m_UpdateRectList.Size() > 0; }

    // Frame processing (the steps before encoding).
    int UpdateDIBAndRect(CDIB* picture, CRectList* changed, int captureOffsetX, int captureOffsetY, bool wholeFrame);
    int UpdateRectList(CRectList* list);
    void SetTrimmDIB(CDIB* picture);
    int UpdateResendRectList(int resendType);
    void ResetResendLine() { m_nResendLine = -1; }
    void ResetResendInfo();
    // The resize picture of the changed cells: 0, or non-zero when any cell
    // failed to scale (the picture is then not fit to be sent).
    int CreateResizeData();
    int CreateResizeDIB();
    int CreateResizeDIBForTBB();
    int GetResendEncodeType() const { return ConvertCapEncodeType(m_wFlatEncoding); }
    bool IsEncodeTypeAllJPEG() const;
    // Encodes the send rectangles one by one into the frame's chunk list.
    int CreateSendData(int resendType);
    int DoEncoding();
    int DoEncodingJPEGForTBB();
    // The encode type of each send rectangle, in list order: the one place
    // the natural-image test runs for a frame.
    std::vector<int> DecideEncodeTypes() const;
    CMemList* GetEncodeMemory();
    CMemListMultiThread* GetEncodeMemoryMulti();
    int GetResendLine() const { return m_nResendLine; }
    // Marks the resend matrix as a JPEG chunk of the rectangle does.
    void MarkResendForTesting(const tagRECT& rect) { m_ResendMatrix.AddMarkRect(rect); }

    // Send rectangles and encode types.
    int CreateResizeRect();
    int TransformRectList(CRectList* out, CRectList* in);
    static void TrimRect(int* x, int* y, int* width, int* height, int unit);
    int OptimizeRectList(CRectList* out, CRectList* in);
    int ExpandRectList(CRectList* out, CRectList* in);
    static void ExpandRect(tagRECT& out, const tagRECT& rect, const tagRECT& bounds, int marginX, int marginY);
    static void ExpandRange(int start, int end, int boundStart, int boundEnd, int* newStart, int* newEnd, int margin);
    int AlignRectList(CRectList* out, CRectList* in);
    bool isSupportScanlined() const { return m_bSupportScanlined; }
    bool isRequiredScanlined(CRectList* list) const;
    int ScanlinizeRectList(CRectList* out, CRectList* in, int width, int height);
    int GetScanlineMaxHeight() const;
    int DecideEncodeType(const tagRECT& rect) const;
    static int ConvertCapEncodeType(int code);
    bool CheckSmoothImage(const tagRECT& rect) const;
    bool IsNeededJPEGEncoding() const;
    int GetLinearMemory(const tagRECT* rect, CDIB* picture, unsigned char** buffer, unsigned long* size, int step);
    void DrawRectEdge(const tagRECT* rect, CDIB* picture, unsigned char** buffer, int encodeType) const;
    void DeciceEdgeColor(unsigned char* colour, int encodeType, int bytesPerPixel) const;
    static void SetEdgeColor(unsigned char* pixel, const unsigned char* colour, int bytesPerPixel);
    void OverwriteFlatEncodingToJpeg();
    void RecoverFlatEncodingFromJpeg();
    void SetSampligRateState(bool state) { m_bSamplingRateState = state; }

    // Read-only views for the frame steps and tests.
    int GetTrimmedWidth() const { return m_nTrimmedWidth; }
    int GetTrimmedHeight() const { return m_nTrimmedHeight; }
    int GetTrimmedOffsetX() const { return m_nTrimmedOffsetX; }
    int GetTrimmedOffsetY() const { return m_nTrimmedOffsetY; }
    int GetTrimUnit() const { return m_nTrimUnit; }
    int GetGridColumns() const { return m_nGridColumns; }
    int GetGridRows() const { return m_nGridRows; }
    int GetResizeType() const { return m_nResizeType; }
    int GetMinWidth() const { return m_nMinWidth; }
    int GetMinHeight() const { return m_nMinHeight; }
    int GetMaxWidth() const { return m_nMaxWidth; }
    int GetMaxHeight() const { return m_nMaxHeight; }
    int GetRectType() const { return m_nRectType; }
    bool IsOwnResizeDIB() const { return m_bOwnResizeDIB; }
    CDIB* GetTrimmedDIB() const { return m_pTrimmedDIB; }
    CDIB* GetResizeDIB() const { return m_pResizeDIB; }
    const CRectMatrix& GetResendMatrix() const { return m_ResendMatrix; }
    CRectList& GetUpdateRectList() { return m_UpdateRectList; }
    CRectList& GetSendRectList() { return m_SendRectList; }
    uint16_t GetFlatEncoding() const { return m_wFlatEncoding; }

    // Test hooks: set the condition without a capability list.
    struct ConditionForTesting {
        int alignX = 0, alignY = 0, unitWidth = 0, unitHeight = 0;
        int minWidth = kMinRectSize, minHeight = kMinRectSize, maxWidth = 256, maxHeight = 256;
        bool jpeg = true, raw32 = false, raw16 = false, zlib = false, lzo = false, rawex = false, jpegex = false,
             zvq = false;
        uint16_t raw = 0, pic = kCapJPEG, flat = kCapJPEG;
        int smoothThreshold = 5;
    };
    void SetConditionForTesting(const ConditionForTesting& condition);
    void SetGeometryForTesting(int resizeWidth, int resizeHeight, int trimmedWidth, int trimmedHeight, int trimUnit);
    void SetSourceDIBForTesting(CDIB* source) { m_pSourceDIB = source; }
    void SetResizeTypeForTesting(int type) { m_nResizeType = type; }
    // Scales every cell an update rectangle touches whole, as this class once
    // did: the reference the scaling of changed parts is held to.
    void SetWholeCellResizeForTesting(bool whole) { m_bWholeCellResizeForTesting = whole; }
    // The runner of the parallel task bodies (TBB's parallel_for unless a
    // test installs its own, e.g. plain threads the thread sanitizer can
    // follow); returns the one it replaces (null: TBB).
    using ParallelRunner = void (*)(int count, const std::function<void(int)>& body);
    static ParallelRunner InstallParallelRunnerForTesting(ParallelRunner runner);
    void SetScanlineForTesting(bool supported, int variant)
    {
        m_bSupportScanlined = supported;
        m_nScanlineVariant = variant;
    }

private:
    using MemoryMap = ConcurrentHashMap<int, CEncodeMemoryData*>;

    void FreeMemoryMap(MemoryMap& map);
    unsigned char* IndexBuffer(MemoryMap& map, int index);
    static void RunParallel(int count, const std::function<void(int)>& body);
    // The encodings with the send rectangles' types decided beforehand.
    int EncodeInSequence(const std::vector<int>& types);
    int EncodeJPEGInParallel(const std::vector<int>& types);
    // Encodes one send rectangle into the chunk list (front insertion). A
    // Tight chunk too long to frame gives its room in `memory` back and is
    // encoded again as two half-height
    // bands, recursively; a band that cannot be split is left out.
    int EncodeRectInBands(int type, const tagRECT& rect, int pastShare, CMemList* memory);
    bool SplitIntoBands(const tagRECT& rect, tagRECT* top, tagRECT* bottom) const;
    // One resize cell, its edges cut to the pictures; true when resized.
    struct ResizeCell {
        tagRECT source;
        tagRECT destination;
    };
    ResizeCell CellAt(int column, int row, const wchar_t* where) const;
    // The bounding box of the update rectangles' overlap with a cell's source
    // rectangle; none when they do not overlap it. Only the resize pixels
    // this box reaches need scaling again: the rest of the cell was scaled
    // from the same source pixels before.
    std::optional<tagRECT> ChangedPartOf(const tagRECT& cellSource) const;
    // Scales what the change reaches of one cell: 0, or the resizer's error.
    int ResizeChangedPart(const ResizeCell& cell) const;
    template <class MemoryType>
    MemoryType* ChooseEncodeMemory(MemoryType** memories);
    void ApplyEncoderPadding(int head, int tail);

    uint16_t m_wSavedFlatEncoding = 0;
    bool m_bSamplingRateState = false;
    CRectList m_UpdateRectList;
    CRectList m_SendRectList;
    CRectMatrix m_ResendMatrix;
    CDIB* m_pSourceDIB = nullptr;
    CDIB* m_pResizeDIB = nullptr;
    CDIB* m_pTrimmedDIB = nullptr;
    unsigned char* m_pLinearBuffer = nullptr;
    MemoryMap m_LinearMemoryMap;
    MemoryMap m_WorkMemoryMap;
    unsigned char* m_pTranslationBuffer = nullptr;
    CGeometoryMac* m_pGeometory = nullptr;
    CEncodeChunkList* m_pEncodeChunkList = nullptr;
    CEncodeChunkList m_EncodeChunkList[2];
    CMemList* m_pEncodeMemory[2] = {nullptr, nullptr};
    CMemListMultiThread* m_pEncodeMemoryMulti[2] = {nullptr, nullptr};
    int m_nEncodeBufferIndex = 0;
    CPictureEncoderMac* m_pPictureEncoder = nullptr;
    int m_nDispWidth = 0, m_nDispHeight = 0;
    int m_nDispWidthWorkArea = 0, m_nDispHeightWorkArea = 0;
    int m_nBpp = 0;
    int m_nDispBpp = 0;
    int m_nPanelWidth = 0, m_nPanelHeight = 0;
    int m_nResizeWidth = 0, m_nResizeHeight = 0;
    int m_nResizeUpdateArea = 0;
    int m_nTrimmedWidth = 0, m_nTrimmedHeight = 0;
    int m_nTrimmedOffsetX = 0, m_nTrimmedOffsetY = 0;
    int m_nTrimmedWidthWorkArea = 0, m_nTrimmedHeightWorkArea = 0;
    int m_nTrimmedOffsetXWorkArea = 0, m_nTrimmedOffsetYWorkArea = 0;
    int m_nGridColumns = 0, m_nGridRows = 0;
    int m_nTrimUnit = 1;
    int m_nAlignX = 0, m_nAlignY = 0;
    int m_nMinWidth = 0, m_nMinHeight = 0;
    int m_nUnitWidth = 0, m_nUnitHeight = 0;
    int m_nDefaultMaxSize = 256;
    int m_nMaxWidth = 0, m_nMaxHeight = 0;
    bool m_bSupportJPEG = false, m_bSupportRAW32 = false, m_bSupportRAW16 = false, m_bSupportRAW24 = false,
         m_bSupportZLIB = false, m_bSupportLZO = false, m_bSupportRAWEX = false, m_bSupportLZOEX = false,
         m_bSupportJpegEX = false, m_bSupportZVQ = false, m_bSupportExProtocol = false;
    uint16_t m_wRawEncoding = 0;
    uint16_t m_wPicEncoding = 0;
    uint16_t m_wFlatEncoding = 0;
    bool m_bHighQualityResize = false;
    int m_nPicturePartition = 1;
    int m_nResizeType = 8;
    int m_nEncodeType = kEncodePerRect;
    bool m_bResendEncoding = false;
    int m_nResendLine = -1;
    int m_nTargetPlatform = 0;
    CPerformanceInfo* m_pPerformanceInfo = nullptr;
    int m_nSmoothThreshold = 5;
    bool m_bDivideRect = false;
    bool m_bResizeFullScreen = false;
    bool m_bOwnResizeDIB = false;
    bool m_bUseDoubleBuffer = true;
    bool m_bShowRectEdge = false;
    int m_nUSBType = 0;
    bool m_bSupportScanlined = false;
    int m_nHeadPadding = 0, m_nTailPadding = 0;
    int m_nRectType = 0;
    bool m_bDefaultPicData = true;
    uint8_t m_nClientResolution = 0;
    int m_nAllocWidth = 0, m_nAllocHeight = 0;
    bool m_bNeedSyncroProcess = false;
    bool m_bOwnPerformanceInfo = false;
    bool m_bVolm2HoxeIncluding = false;
    int m_nScanlineVariant = 0;
    int m_nPastTime = 0;
    bool m_bWholeCellResizeForTesting = false;
};
