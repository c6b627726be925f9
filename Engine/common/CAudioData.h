#pragma once
// The double send buffer of the audio send thread: two lists of 20 seconds
// of the projector format each, used in turn, so a buffer just handed to the
// projector is not overwritten by the next cycle.
#include <cstdint>

#include "Base/LumoraExport.h"

class CMemList;
struct _TRVENGINE_AUDIOBUFFERLIST;

class LUMORA_EXPORT CAudioData {
public:
    static constexpr int kSendListSeconds = 20;

    CAudioData() = default;
    ~CAudioData();
    CAudioData(const CAudioData&) = delete;
    CAudioData& operator=(const CAudioData&) = delete;

    void SetAudioDataSizePerSec(int bytesPerSecond) { m_nAudioDataSizePerSec = bytesPerSecond; }
    int GetAudioDataSizePerSec() const { return m_nAudioDataSizePerSec; }
    // Reserves both send lists: -1 when a list object cannot be made, -2
    // when a buffer cannot be reserved (both lists released then); 0.
    int Initialize();
    // The next send list in turn, cleared and filled with every block of
    // the list that still fits; null for a null list or before Initialize.
    CMemList* CreateSendData(_TRVENGINE_AUDIOBUFFERLIST* list);
    CMemList* GetAudioDataMemory() const { return m_pUsingList; }
    int GetLastBufferID() const { return m_nLastBufferID; }
    void Release();

private:
    int32_t m_nLastBufferID = -1;
    CMemList* m_pUsingList = nullptr;
    CMemList* m_pListA = nullptr;
    CMemList* m_pListB = nullptr;
    int32_t m_nSwitch = 0; // 0: A is next
    int32_t m_nAudioDataSizePerSec = 0;
};
