// Sequential encoding of a frame's send rectangles into its chunk list.
#include <cstdlib>

#include "Engine/Mac/CommonMac/CPictureEncoderMac.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CDIB.h"
#include "Engine/common/CEncodeChunk.h"
#include "Engine/common/CPictureData.h"

int CPictureData::CreateSendData(int resendType)
{
    const int keptType = m_nEncodeType;
    if (resendType != 0) {
        m_nEncodeType = GetResendEncodeType();
        m_bResendEncoding = true;
    }
    const int result = DoEncoding() != 0 ? -3 : 0;
    if (m_bResendEncoding) {
        m_nEncodeType = keptType;
        m_bResendEncoding = false;
    }
    return result;
}

int CPictureData::DoEncoding()
{
    if (!m_pPictureEncoder)
        return -1;
    if (!m_pTranslationBuffer) {
        const size_t bytes = static_cast<size_t>(m_nMaxWidth > 0 ? m_nMaxWidth : 0) *
                             static_cast<size_t>(m_nMaxHeight > 0 ? m_nMaxHeight : 0) * kBufferBytesPerPixel;
        m_pTranslationBuffer = static_cast<unsigned char*>(std::calloc(bytes > 0 ? bytes : 1, 1));
    }
    m_pPictureEncoder->SetTranslationMemory(m_pTranslationBuffer);
    m_pPictureEncoder->SetEncodeMemory(GetEncodeMemory());
    if (m_nBpp < 16)
        return -2;
    const int count = m_SendRectList.Size();
    const int pastShare = count > 0 ? static_cast<int>(static_cast<int64_t>(m_nPastTime) * 1000 / count) : 0;
    int result = 0;
    for (const tagRECT* rect : m_SendRectList.GetList()) {
        const uint64_t start = CToolMac::GetMicroTickCount();
        int type = DecideEncodeType(*rect);
        if (type == kEncodeZLIB) // no ZLIB compressor: sent as JPEG
            type = kEncodeJPEG;
        unsigned char* pixels = nullptr;
        unsigned long size = 0;
        if (GetLinearMemory(rect, m_pResizeDIB, &pixels, &size, 1) == 0) {
            result = -1; // left out of the frame, as a failed encoding
            continue;
        }
        if (m_bShowRectEdge)
            DrawRectEdge(rect, m_pResizeDIB, &pixels, type);
        tagRECT area = *rect;
        void* block = nullptr;
        int blockSize = 0, encodedSize = 0;
        result = m_pPictureEncoder->Encode(type, pixels, &area, m_nBpp, &block, &blockSize, &encodedSize);
        if (result != 0)
            continue;
        auto* chunk = new CEncodeChunk();
        chunk->SetRect(*rect);
        chunk->SetBuffer(static_cast<unsigned char*>(block));
        chunk->SetBufferSize(blockSize);
        chunk->SetEncodeSize(static_cast<unsigned int>(encodedSize));
        chunk->SetBpp(m_nBpp);
        chunk->SetEncodeType(type);
        chunk->SetHeadPaddingSize(m_pPictureEncoder->GetHeadPaddingSize());
        chunk->SetVolm2HoxeIncluding(m_bVolm2HoxeIncluding);
        m_pEncodeChunkList->AddChunk(chunk, true);
        if (!m_bResendEncoding && type == kEncodeJPEG)
            m_ResendMatrix.AddMarkRect(*rect);
        chunk->SetEncodeTime(static_cast<int>(CToolMac::GetMicroTickCount() - start) + pastShare);
    }
    m_pEncodeChunkList->SetRectType(m_nRectType);
    return result;
}
