/*
 * Holds one display's geometry, its capture, waiting and pause images, the pending update
 * rectangles and two calloc'd JPEG buffers, and frees all of them in the destructor.
 * GetDisplayImage refreshes the image size and the centring offsets from the capture image.
 * GetUpdateRectList(true) builds its single rectangle from that stored size, so it reflects the
 * last GetDisplayImage call. The partition sizes split the panel size, or the display size while
 * no panel size is set.
 */
#include "CDisplay.h"

#include <array>
#include <cstdlib>
#include <cstring>

CDisplay::CDisplay(CDisplayManager* owner) : m_pOwner(owner) {}

CDisplay::~CDisplay()
{
    m_UpdateRectList.Clear();
    delete m_pCaptureImage;
    delete m_pWaitingImage;
    delete m_pPauseImage;
    DeleteJpegBuffer();
    DeleteThumbnailJpegBuffer();
}

CDIB* CDisplay::GetDisplayImage()
{
    if (m_pCaptureImage) {
        m_nImageWidth = m_pCaptureImage->GetWidth();
        m_nImageHeight = m_pCaptureImage->GetHeight();
        // The offsets centre the display in the capture image: an image 1920 wide for a 1600-wide
        // display gives an offset of 160.
        m_nCaptureOffsetX = (m_nImageWidth - m_nWidth) / 2;
        m_nCaptureOffsetY = (m_nImageHeight - m_nHeight) / 2;
    }
    return m_pCaptureImage;
}

CRectList* CDisplay::GetUpdateRectList(bool all)
{
    if (!all)
        return &m_UpdateRectList;
    // Without a capture image, the pending list is left as it is and null is returned.
    if (!m_pCaptureImage)
        return nullptr;
    m_UpdateRectList.Clear();
    m_UpdateRectList.Add(0, 0, m_nImageWidth, m_nImageHeight);
    return &m_UpdateRectList;
}

void CDisplay::GetAllAreaRectList(CDIB* image, CRectList* list)
{
    if (!image || !list)
        return;
    list->Clear();
    list->Add(0, 0, image->GetWidth(), image->GetHeight());
}

void CDisplay::GetDisplayInfo(_ENGINE_DISPLAYINFO* info)
{
    if (!info)
        return;
    info->nSize = sizeof(_ENGINE_DISPLAYINFO);
    info->nDisplayID = m_nDisplayID;
    info->nDisplayNo = m_nDisplayNo;
    info->nScreenX = m_nScreenX;
    info->nScreenY = m_nScreenY;
    info->nWidth = m_nWidth;
    info->nHeight = m_nHeight;
    info->nBpp = m_nBpp;
    info->nEnable = m_nEnable;
    info->nStatus = m_nStatus;
}

void CDisplay::SetDisplayInfo(const _ENGINE_DISPLAYINFO* info)
{
    if (!info)
        return;
    m_nDisplayID = info->nDisplayID;
    m_nDisplayNo = info->nDisplayNo;
    m_nScreenX = info->nScreenX;
    m_nScreenY = info->nScreenY;
    m_nWidth = info->nWidth;
    m_nHeight = info->nHeight;
    m_nBpp = info->nBpp;
    m_nEnable = info->nEnable;
    m_nStatus = info->nStatus;
}

int CDisplay::GetPartitionWidth() const
{
    int width = m_nPanelWidth ? m_nPanelWidth : m_nWidth;
    // Partition 2 halves only the width, and partition 4 halves both sides: a 1920 × 1080 panel in
    // 4 parts gives 960 × 540.
    if (m_nPanelPartition == 2 || m_nPanelPartition == 4)
        width /= 2;
    return width;
}

int CDisplay::GetPartitionHeight() const
{
    int height = m_nPanelHeight ? m_nPanelHeight : m_nHeight;
    if (m_nPanelPartition == 4)
        height /= 2;
    return height;
}

uint32_t CDisplay::CalcCRC32(const unsigned char* data, size_t size)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t crc = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
            t[i] = crc;
        }
        return t;
    }();
    // The register starts at 0 and is returned without a final inversion; null data or a size of 0
    // gives 0.
    uint32_t crc = 0;
    for (size_t i = 0; data && i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

int CDisplay::CreateJpegBuffer(int size)
{
    DeleteJpegBuffer();
    // The old buffer is freed first, so a failed call leaves no buffer and a size of 0.
    if (size < 1)
        return -1;
    m_pPauseJpeg = static_cast<unsigned char*>(std::calloc(size, 1));
    if (!m_pPauseJpeg)
        return -1;
    m_nPauseJpegSize = size;
    return 0;
}

void CDisplay::DeleteJpegBuffer()
{
    // std::free accepts null, so this does nothing when no buffer is held.
    std::free(m_pPauseJpeg);
    m_pPauseJpeg = nullptr;
    m_nPauseJpegSize = 0;
}

int CDisplay::CreateThumbnailJpegBuffer(int size)
{
    DeleteThumbnailJpegBuffer();
    if (size < 1)
        return -1;
    m_pThumbnailJpeg = static_cast<unsigned char*>(std::calloc(size, 1));
    if (!m_pThumbnailJpeg)
        return -1;
    m_nThumbnailJpegSize = size;
    return 0;
}

void CDisplay::DeleteThumbnailJpegBuffer()
{
    std::free(m_pThumbnailJpeg);
    m_pThumbnailJpeg = nullptr;
    m_nThumbnailJpegSize = 0;
}
