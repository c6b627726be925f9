// The waiting and pause images of a display: loaded pictures letterboxed to
// the panel partition like the live image, and kept while that size holds.
#include <cstdlib>
#include "Engine/common/LogSite.h"
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "Engine/common/CDisplay.h"
#include "Engine/common/CDisplayManager.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CPictureCalculator.h"
#include "Platform/Bundle/Bundle.h"

namespace {

// Logs only while the global log object exists. The do/while(0) wrapper lets the macro stand as
// one statement after an if, and each use passes at least one argument after the format.
#define STILL_LOG(format, ...)                                                                                         \
    do {                                                                                                               \
        if (g_pPrjControllerLog)                                                                                       \
            g_pPrjControllerLog->outW(format, __VA_ARGS__);                                                            \
    } while (0)

// Room, in wide characters, for the waiting image path that CreateWaitingDIB builds.
constexpr size_t kWaitingPathChars = 260;

// The bundle folder's own name ("Lumora.app"), from the Contents folder found.
std::wstring BundleFolderName()
{
    std::string contents = lumora::platform::BundleContentsFolder();
    // Trailing slashes are removed first so that rfind finds the slash before the Contents folder.
    // For "/Apps/Foo.app/Contents/" the bundle path is "/Apps/Foo.app" and the name is "Foo.app".
    while (!contents.empty() && contents.back() == '/')
        contents.pop_back();
    const size_t slash = contents.rfind('/');
    std::string bundle = slash == std::string::npos ? std::string() : contents.substr(0, slash);
    const size_t nameStart = bundle.rfind('/');
    std::string name = nameStart == std::string::npos ? bundle : bundle.substr(nameStart + 1);
    // A path with no usable parent yields an empty name, which is replaced by a fixed name.
    if (name.empty())
        name = "Corvane Lumora.app";
    return std::wstring(name.begin(), name.end()); // bundle names here are ASCII
}

} // namespace

void CDisplay::WaitingImageRelativePath(wchar_t* path, size_t maxChars) const
{
    if (!path || maxChars == 0)
        return;
    // Without an owner or with an empty locale, a fixed relative path is used. Otherwise the file
    // name carries the owner's locale.
    const wchar_t* locale = m_pOwner ? m_pOwner->GetLocale() : nullptr;
    if (!locale || !locale[0]) {
        std::swprintf(path, maxChars, L"./image/image.jpg");
        return;
    }
    std::swprintf(path, maxChars, L"%ls/Contents/Resources/image/%ls_screen_sharing_stop_image.jpg",
                  BundleFolderName().c_str(), locale);
}

void CDisplay::LetterboxedSize(int width, int height, int& outWidth, int& outHeight) const
{
    double marginX = 0, marginY = 0;
    // The target is the current partition size. The margins CalcMargin returns are truncated
    // toward zero before being added, so fractional margins are dropped.
    CPictureCalculator::CalcMargin(width, height, GetPartitionWidth(), GetPartitionHeight(), &marginX, &marginY);
    outWidth = width + static_cast<int>(marginX);
    outHeight = height + static_cast<int>(marginY);
}

// Takes ownership of buffer: each failure frees it, and on success it goes to the new bitmap. The
// picture is copied only when a margin grows it; otherwise the loaded rows are used as they are.
int CDisplay::Letterbox(unsigned char* buffer, int width, int height, int bitsPerPixel, int rowBytes, CDIB*& image,
                        int& offsetX, int& offsetY)
{
    int newWidth = 0, newHeight = 0;
    LetterboxedSize(width, height, newWidth, newHeight);
    offsetX = 0;
    offsetY = 0;
    int size = rowBytes * height;
    if (newWidth > width || newHeight > height) {
        // The picture is centred with any odd pixel on the far side. An 800×600 picture
        // letterboxed to 800×641 gets offsetY 20 and offsetX 0.
        offsetX = (newWidth - width) / 2;
        offsetY = (newHeight - height) / 2;
        const int bytesPerPixel = bitsPerPixel / 8;
        const int newRowBytes = CDIB::RowBytesFor(newWidth, bitsPerPixel);
        // calloc zero-fills, so the margins and each row's padding end up zero. A non-positive row
        // size from RowBytesFor counts as an allocation failure.
        unsigned char* grown = newRowBytes > 0 ? static_cast<unsigned char*>(
                                                     std::calloc(static_cast<size_t>(newRowBytes), newHeight))
                                               : nullptr;
        if (!grown) {
            std::free(buffer);
            return -2;
        }
        // Only width × bytes-per-pixel bytes are copied per row, not rowBytes, so the source's row
        // padding is left out.
        for (int row = 0; row < height; ++row)
            std::memcpy(grown + static_cast<size_t>(row + offsetY) * newRowBytes +
                            static_cast<size_t>(offsetX) * bytesPerPixel,
                        buffer + static_cast<size_t>(row) * rowBytes, static_cast<size_t>(width) * bytesPerPixel);
        std::free(buffer);
        buffer = grown;
        width = newWidth;
        height = newHeight;
        size = newRowBytes * newHeight;
    }
    // The live capture offsets take the new still's offsets, so callers see where the picture sits
    // in the bitmap just made.
    m_nCaptureOffsetX = offsetX;
    m_nCaptureOffsetY = offsetY;
    // The previous bitmap is deleted first; if the new one cannot be made, image is left null.
    delete image;
    image = new (std::nothrow) CDIB;
    if (!image) {
        std::free(buffer);
        return -2;
    }
    image->SetBuffer(width, height, bitsPerPixel, buffer, size, true);
    return 0;
}

int CDisplay::CreateWaitingDIB()
{
    wchar_t path[kWaitingPathChars] = {};
    WaitingImageRelativePath(path, kWaitingPathChars);
    unsigned char* buffer = nullptr;
    int bytes = 0, width = 0, height = 0, bitsPerPixel = 0, rowBytes = 0;
    const int result = LoadWaitingImage(path, &buffer, &bytes, &width, &height, &bitsPerPixel, &rowBytes);
    // A loader may fail after allocating, so the buffer is freed whatever the result.
    if (result != 0 || !buffer) {
        std::free(buffer);
        return -1;
    }
    // The unletterboxed size is kept so that GetWaitingImage can recompute the size the bitmap
    // should have for the current partition.
    m_nWaitingImageWidth = width;
    m_nWaitingImageHeight = height;
    return Letterbox(buffer, width, height, bitsPerPixel, rowBytes, m_pWaitingImage, m_nWaitingOffsetX,
                     m_nWaitingOffsetY);
}

int CDisplay::CreatePauseDIB()
{
    // The pause picture is decoded from the JPEG buffer, so that buffer must be filled first. No
    // buffer or an empty size gives -1.
    if (!m_pPauseJpeg || m_nPauseJpegSize < 1)
        return -1;
    unsigned char* buffer = nullptr;
    int bytes = 0, width = 0, height = 0, bitsPerPixel = 0, rowBytes = 0;
    const int result = LoadPauseImage(m_pPauseJpeg, static_cast<unsigned long>(m_nPauseJpegSize), &buffer, &bytes,
                                      &width, &height, &bitsPerPixel, &rowBytes);
    if (result != 0 || !buffer) {
        std::free(buffer);
        return -1;
    }
    m_nPauseImageWidth = width;
    m_nPauseImageHeight = height;
    return Letterbox(buffer, width, height, bitsPerPixel, rowBytes, m_pPauseImage, m_nPauseOffsetX, m_nPauseOffsetY);
}

CDIB* CDisplay::GetWaitingImage()
{
    STILL_LOG(L"%ls. %ld - nImageW=%d, nImageH=%d, nResizeW=%d, nResizeH=%d", LOG_AT(L"GetWaitingImage"),
              int(m_nWaitingImageWidth), int(m_nWaitingImageHeight), GetPartitionWidth(), GetPartitionHeight());
    int width = 0, height = 0;
    // The bitmap is reused only while it still has pixels and its size equals the letterboxed size
    // of the stored picture for the current partition. A partition change or released pixels force
    // a reload from the file.
    LetterboxedSize(int(m_nWaitingImageWidth), int(m_nWaitingImageHeight), width, height);
    if (m_pWaitingImage && m_pWaitingImage->GetPtr() && m_pWaitingImage->GetWidth() == width &&
        m_pWaitingImage->GetHeight() == height) {
        // Building the pause image also writes the capture offsets, so reuse restores the ones
        // Letterbox set for this bitmap.
        m_nCaptureOffsetX = m_nWaitingOffsetX;
        m_nCaptureOffsetY = m_nWaitingOffsetY;
        STILL_LOG(L"%ls. %ld - ReUse... WaitingPicture m_nTrimOffsetX=%d, m_nTrimOffsetY=%d",
                  LOG_AT(L"GetWaitingImage"), m_nCaptureOffsetX, m_nCaptureOffsetY);
    } else {
        delete m_pWaitingImage;
        m_pWaitingImage = nullptr;
        STILL_LOG(L"%ls. %ld - Reload... WaitingPicture", LOG_AT(L"GetWaitingImage"));
        if (CreateWaitingDIB() != 0)
            return nullptr;
    }
    // m_nImageWidth and m_nImageHeight follow whichever still was returned last.
    m_nImageWidth = m_pWaitingImage->GetWidth();
    m_nImageHeight = m_pWaitingImage->GetHeight();
    return m_pWaitingImage;
}

CDIB* CDisplay::GetPauseImage()
{
    STILL_LOG(L"%ls. %ld - nImageW=%d, nImageH=%d, nResizeW=%d, nResizeH=%d", LOG_AT(L"GetPauseImage"),
              int(m_nPauseImageWidth), int(m_nPauseImageHeight), GetPartitionWidth(), GetPartitionHeight());
    int width = 0, height = 0;
    // Same reuse rule as GetWaitingImage. When the size no longer matches, the picture is decoded
    // again from the JPEG buffer.
    LetterboxedSize(int(m_nPauseImageWidth), int(m_nPauseImageHeight), width, height);
    if (m_pPauseImage && m_pPauseImage->GetPtr() && m_pPauseImage->GetWidth() == width &&
        m_pPauseImage->GetHeight() == height) {
        m_nCaptureOffsetX = m_nPauseOffsetX;
        m_nCaptureOffsetY = m_nPauseOffsetY;
        STILL_LOG(L"%ls. %ld - ReUse... PausePicture m_nTrimOffsetX=%d, m_nTrimOffsetY=%d", LOG_AT(L"GetPauseImage"),
                  m_nCaptureOffsetX, m_nCaptureOffsetY);
    } else {
        delete m_pPauseImage;
        m_pPauseImage = nullptr;
        STILL_LOG(L"%ls. %ld - Reload... PausePicture", LOG_AT(L"GetPauseImage"));
        if (CreatePauseDIB() != 0)
            return nullptr;
    }
    m_nImageWidth = m_pPauseImage->GetWidth();
    m_nImageHeight = m_pPauseImage->GetHeight();
    return m_pPauseImage;
}

CRectList* CDisplay::GetWaitingRectList()
{
    // The waiting and pause lists are both the one m_UpdateRectList, refilled on each call, so a
    // pointer from an earlier call shows the latest fill.
    if (!m_pWaitingImage || !m_pWaitingImage->GetPtr())
        return nullptr;
    GetAllAreaRectList(m_pWaitingImage, &m_UpdateRectList);
    return &m_UpdateRectList;
}

CRectList* CDisplay::GetPauseRectList()
{
    if (!m_pPauseImage || !m_pPauseImage->GetPtr())
        return nullptr;
    GetAllAreaRectList(m_pPauseImage, &m_UpdateRectList);
    return &m_UpdateRectList;
}

void CDisplay::GetWaitingImageSize(int* width, int* height) const
{
    // Null out-pointers are skipped, and the stored 64-bit sizes are narrowed to int.
    if (width)
        *width = int(m_nWaitingImageWidth);
    if (height)
        *height = int(m_nWaitingImageHeight);
}

void CDisplay::GetPauseImageSize(int* width, int* height) const
{
    if (width)
        *width = int(m_nPauseImageWidth);
    if (height)
        *height = int(m_nPauseImageHeight);
}

void CDisplay::ReleasePauseDIB()
{
    // Only the pixels are freed, so the next GetPauseImage finds GetPtr null and decodes the JPEG
    // again.
    if (m_pPauseImage)
        m_pPauseImage->Release();
}

#undef STILL_LOG
