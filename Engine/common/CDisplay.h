#pragma once
// One online display: its geometry as the system reports it, the projector
// panel it is projected onto, and the capture state. The portable base holds
// the geometry and neutral defaults; CDisplayMac captures.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Engine/common/CDIB.h"
#include "Engine/common/CRectList.h"
#include "Engine/common/ISessionDisplay.h"
#include "Base/LumoraExport.h"

class CDisplayManager;

// The engine's 1064-byte display record.
struct _ENGINE_DISPLAYINFO {
    uint32_t nSize;
    uint32_t nDisplayID;
    int32_t nDisplayNo;
    int32_t nScreenX;
    int32_t nScreenY;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nBpp;
    int32_t nEnable;
    int32_t nStatus;
    uint8_t reserved[1024];
};
static_assert(sizeof(_ENGINE_DISPLAYINFO) == 1064 && offsetof(_ENGINE_DISPLAYINFO, nStatus) == 36,
              "_ENGINE_DISPLAYINFO is the 1064-byte record");

class LUMORA_EXPORT CDisplay : public ISessionDisplay {
public:
    explicit CDisplay(CDisplayManager* owner = nullptr);
    ~CDisplay() override;
    CDisplay(const CDisplay&) = delete;
    CDisplay& operator=(const CDisplay&) = delete;

    virtual int StartCapture() { return 0; }
    virtual int DoCapture(bool) { return 0; }
    virtual int EndCapture() { return 0; }
    virtual CDIB* GetDisplayImage();
    virtual CRectList* GetUpdateRectList(bool all);
    virtual void GetDisplayInfo(_ENGINE_DISPLAYINFO* info);
    virtual void SetDisplayInfo(const _ENGINE_DISPLAYINFO* info);
    virtual int LoadWaitingImage(wchar_t*, unsigned char**, int*, int*, int*, int*, int*) { return -1; }
    virtual void UpdateClientResolution(int, int) {}
    virtual int SetExternalBuffer(unsigned char*, int, int, int, int) { return 0; }
    virtual int RefreshDIBImage() { return 0; }
    virtual void SetWidth(int width) { m_nWidth = width; }
    virtual void SetHeight(int height) { m_nHeight = height; }
    virtual void SetChangeResolution(bool change) { m_bChangeResolution = change; }
    virtual void SetPanelPartition(int partition) { m_nPanelPartition = partition; }
    virtual void SetCaptureLayered(bool) {}
    virtual void SetAllCapture(bool all) { m_bAllCapture = all; }
    virtual bool UpdateDisplaySetting() { return true; }
    virtual bool IsChangeResolution() { return m_bChangeResolution; }
    virtual bool IsCaptureLayered() { return false; }
    virtual int CheckChangingDisplaySetting() { return 0; }
    virtual bool IsConnectedDisplay() { return true; }
    virtual bool IsEnableDesktop() { return true; }
    virtual void GetDeviceName(wchar_t*) {}
    virtual int StoreImageOfDesktopWindow() { return -1; }
    virtual int StoreThumbnailImageOfDesktopWindow(int, int, bool, int) { return -1; }
    virtual int BitmapToJpeg(void*, int&, void*, int, int, int, int, int) { return -1; }
    virtual int LoadPauseImage(void*, unsigned long, unsigned char**, int*, int*, int*, int*, int*) { return -1; }
    virtual bool IsDisplayNothing() { return false; }

    // ISessionDisplay
    unsigned int GetDisplayID() override { return m_nDisplayID; }
    int GetWidth() override { return m_nWidth; }
    int GetHeight() override { return m_nHeight; }
    int GetBpp() override { return m_nBpp; }

    // Fills the list with (0, 0, image width, image height).
    static void GetAllAreaRectList(CDIB* image, CRectList* list);
    // CRC-32: polynomial 0x04C11DB7, initial 0, most significant bit first,
    // no reflection, no final inversion.
    static uint32_t CalcCRC32(const unsigned char* data, size_t size);

    int GetPartitionWidth() const;
    int GetPartitionHeight() const;
    void SetPanelWidth(int width) { m_nPanelWidth = width; }
    void SetPanelHeight(int height) { m_nPanelHeight = height; }
    bool IsEnabledDisplay() const { return m_nWidth != 0 && m_nHeight != 0; }
    bool IsNowCapturing() const { return m_bNowCapturing; }

    void SetDisplayID(unsigned int id) { m_nDisplayID = id; }
    int GetDisplayNo() const { return m_nDisplayNo; }
    void SetDisplayNo(int no) { m_nDisplayNo = no; }
    int GetScreenX() const { return m_nScreenX; }
    void SetScreenX(int x) { m_nScreenX = x; }
    int GetScreenY() const { return m_nScreenY; }
    void SetScreenY(int y) { m_nScreenY = y; }
    void SetBpp(int bpp) { m_nBpp = bpp; }
    int GetPanelWidth() const { return m_nPanelWidth; }
    int GetPanelHeight() const { return m_nPanelHeight; }
    int GetPanelPartition() const { return m_nPanelPartition; }
    int GetEnableDisplay() const { return m_nEnable; }
    void SetEnableDisplay(int enable) { m_nEnable = enable; }
    // The display's status: the main display, or another one.
    static constexpr int kStatusMain = 0;
    static constexpr int kStatusOther = 1;
    int GetDisplayStatus() const { return m_nStatus; }
    void SetDisplayStatus(int status) { m_nStatus = status; }
    CDisplayManager* GetOwner() const { return m_pOwner; }
    void SetOwner(CDisplayManager* owner) { m_pOwner = owner; }
    int GetCaptureOffsetX() const { return m_nCaptureOffsetX; }
    void SetCaptureOffsetX(int x) { m_nCaptureOffsetX = x; }
    int GetCaptureOffsetY() const { return m_nCaptureOffsetY; }
    void SetCaptureOffsetY(int y) { m_nCaptureOffsetY = y; }

    // Still images, letterboxed to the partition like the live image; null
    // when the picture cannot be loaded.
    CDIB* GetWaitingImage();
    CDIB* GetPauseImage();
    // The update list holding the whole still bitmap, or null without one.
    CRectList* GetWaitingRectList();
    CRectList* GetPauseRectList();
    // The picture's size before letterboxing.
    void GetWaitingImageSize(int* width, int* height) const;
    void GetPauseImageSize(int* width, int* height) const;
    // Frees the pause bitmap's pixels; the object stays.
    void ReleasePauseDIB();
    // 0; -1 when loading failed or gave no buffer, -2 when the letterboxed
    // buffer or the bitmap cannot be made.
    int CreateWaitingDIB();
    int CreatePauseDIB();
    // The waiting image's path relative to the folder holding the bundle.
    void WaitingImageRelativePath(wchar_t* path, size_t maxChars) const;

    // The pause and thumbnail JPEG buffers.
    int CreateJpegBuffer(int size);
    void DeleteJpegBuffer();
    int CreateThumbnailJpegBuffer(int size);
    void DeleteThumbnailJpegBuffer();
    unsigned char* GetThumbnailJpegBuffer() const { return m_pThumbnailJpeg; }
    int GetThumbnailJpegSize() const { return m_nThumbnailJpegSize; }
    unsigned char* GetJpegBuffer() const { return m_pPauseJpeg; }
    int GetJpegSize() const { return m_nPauseJpegSize; }

protected:
    // The letterboxed size of a width × height picture for the partition.
    void LetterboxedSize(int width, int height, int& outWidth, int& outHeight) const;
    // Letterboxes a loaded picture (owned, rows of rowBytes) into a new bitmap
    // in `image`; the offsets are those of the placed picture.
    int Letterbox(unsigned char* buffer, int width, int height, int bitsPerPixel, int rowBytes, CDIB*& image,
                  int& offsetX, int& offsetY);

    unsigned int m_nDisplayID = 0;
    int m_nDisplayNo = 0;
    int m_nScreenX = 0;
    int m_nScreenY = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nBpp = 32;
    int m_nEnable = 0;
    int m_nStatus = kStatusOther;
    int m_nPanelWidth = 0;
    int m_nPanelHeight = 0;
    int m_nPanelPartition = 1;
    bool m_bChangeResolution = false;
    bool m_bAllCapture = false;
    // Written by the capture thread, read by whoever checks a display change.
    std::atomic<bool> m_bNowCapturing{false};
    int m_nImageWidth = 0;
    int m_nImageHeight = 0;
    int m_nCaptureOffsetX = 0;
    int m_nCaptureOffsetY = 0;
    int m_nWaitingOffsetX = 0;
    int m_nWaitingOffsetY = 0;
    CDisplayManager* m_pOwner;
    CDIB* m_pCaptureImage = nullptr;
    CRectList m_UpdateRectList;
    CDIB* m_pWaitingImage = nullptr;
    int64_t m_nWaitingImageWidth = 0;
    int64_t m_nWaitingImageHeight = 0;
    int64_t m_nPauseImageWidth = 0;
    int64_t m_nPauseImageHeight = 0;
    CDIB* m_pPauseImage = nullptr;
    int m_nPauseOffsetX = 0;
    int m_nPauseOffsetY = 0;
    unsigned char* m_pPauseJpeg = nullptr;
    unsigned char* m_pThumbnailJpeg = nullptr;
    int m_nThumbnailJpegSize = 0;
    int m_nPauseJpegSize = 0;
};
