#pragma once
// A display that captures: the change matrix fed by the display stream, the
// pixel reader, and the capture image with its letterbox margins.
#include <pthread.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/common/CDisplay.h"
#include "Engine/common/CRectMatrix.h"
#include "Engine/Mac/CommonMac/MouseCursor.h"
#include "Engine/Mac/CommonMac/PixReader.h"
#include "Platform/Display/Display.h"

class LUMORA_EXPORT CDisplayMac : public CDisplay {
public:
    // Capture methods.
    static constexpr int kMethodGL = 1;
    static constexpr int kMethodWindow = 2;
    static constexpr int kMethodCGImage = 3;
    static constexpr int kMethodDisplayStream = 4;
    static constexpr int kMaxRects = 256;
    static constexpr int kBlockSize = 16;

    explicit CDisplayMac(CDisplayManager* owner = nullptr);
    ~CDisplayMac() override;

    int StartCapture() override;
    int DoCapture(bool all) override;
    int EndCapture() override;
    void UpdateClientResolution(int width, int height) override;
    void SetChangeResolution(bool change) override;
    void SetPanelPartition(int partition) override;
    bool UpdateDisplaySetting() override;
    bool IsChangeResolution() override;
    int CheckChangingDisplaySetting() override;
    bool IsConnectedDisplay() override;
    int LoadWaitingImage(wchar_t* path, unsigned char** buffer, int* bytes, int* width, int* height,
                         int* bitsPerPixel, int* rowBytes) override;
    int LoadPauseImage(void* jpeg, unsigned long jpegSize, unsigned char** buffer, int* bytes, int* width,
                       int* height, int* bitsPerPixel, int* rowBytes) override;
    int BitmapToJpeg(void* destination, int& jpegSize, void* source, int depth, int sourceSize, int width, int height,
                     int quality) override;
    int StoreImageOfDesktopWindow() override;
    // -1 for a size outside 1 … kMaxThumbnailSide, before anything is done.
    int StoreThumbnailImageOfDesktopWindow(int width, int height, bool all, int quality) override;

    static constexpr int kMaxThumbnailSide = 4096;
    // The letterboxed desktop may be at most this many times the desktop's
    // area (a portrait desktop in a 16:9 thumbnail needs about 3.2).
    static constexpr int64_t kMaxThumbnailPaddingFactor = 4;
    // "<folder holding the bundle>/<relative>" in UTF-8: 0, or -1 no bundle
    // location, -2 no parent folder, -5 the folder is not valid UTF-8, -6 the
    // relative path does not convert (or exceeds 256 bytes).
    static int CreateAbsolutePath(const wchar_t* relative, std::string& absolute);
    // A picture of 1, 8 or 24 bits per pixel as 32-bit pixels: a zero byte,
    // then the three colour bytes (1 bit: 255 or 0; 8 bits: the grey value;
    // 24 bits: its bytes in order). False for another depth.
    static bool Create32BitPixels(const unsigned char* pixels, int width, int height, int rowBytes, int bitsPerPixel,
                                  std::vector<unsigned char>& widened);

    // Marks the stream's dirty rectangles (display coordinates).
    void ScreenRefresh(unsigned int count, const lumora::platform::DisplayRect* rects);
    // Draws a cursor image (B, G, R, A) at the cursor rectangle (desktop
    // coordinates) into the capture image.
    void AddCursorImage(const CursorData* cursor, const CursorRectF& rect);

    void ResetCaptureSetting();
    void UpdateCaptureSetttng();
    void ResetPixelReaser();

    int GetCaptureMethod() const { return m_nCaptureMethod; }
    void SetCaptureMethodForTesting(int method) { m_nCaptureMethod = method; }
    int GetMarginOffsetX() const { return m_nMarginOffsetX; }
    int GetMarginOffsetY() const { return m_nMarginOffsetY; }
    PixReader* GetPixReaderForTesting() const { return m_pPixReader.get(); }
    // Test-only: the version word the capture pass acts on (0: the system's).
    static void SetOSVersionForTesting(uint32_t version);

private:
    bool ReadOnline(unsigned int id, bool& found, lumora::platform::DisplayGeometry& geometry);

    std::unique_ptr<CRectMatrix> m_pRectMatrix;
    std::unique_ptr<PixReader> m_pPixReader;
    int m_nCaptureMethod = kMethodGL;
    pthread_mutex_t m_CaptureMutex = PTHREAD_MUTEX_INITIALIZER;
    std::unique_ptr<MouseCursor> m_pMouseCursor;
    int m_nCaptureWidth = 0;
    int m_nCaptureHeight = 0;
    int m_nMarginOffsetX = 0;
    int m_nMarginOffsetY = 0;
    uint32_t m_nLastCRC = 0;
};
