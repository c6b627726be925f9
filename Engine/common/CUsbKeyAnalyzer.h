#pragma once
// Reader of search information from a USB key. No key format is defined for
// this system: Analysis reports failure (-1) without reading anything, so the
// entry list stays empty. A reader for a defined format would fill the list,
// the drive letter and the single-connection flag and return 0 (or -3, -4,
// -5).
#include <cstdint>
#include <vector>

#include "Base/LumoraExport.h"

class CNetworkManager;

// One entry read from a key.
struct tagUSB_KEY_DATA {
    static constexpr int32_t kKindEasy = 1;    // a projector access point named by SSID
    static constexpr int32_t kKindManual = 2;  // a projector named by name and address

    int32_t m_nKind = 0;
    wchar_t m_szSSID[64] = {};
    wchar_t m_szIPAddress[64] = {};
    wchar_t m_szProjectorName[64] = {};
    uint8_t m_ucUniqueInfo[6] = {};
    bool m_bRapidStartSSID = false;
    bool m_bAccessPoint = false;
    bool m_bSecurity = false;
    bool m_bDefaultPassPhrase = false;
};

class LUMORA_EXPORT CUsbKeyAnalyzer {
public:
    CUsbKeyAnalyzer() = default;
    virtual ~CUsbKeyAnalyzer();
    CUsbKeyAnalyzer(const CUsbKeyAnalyzer&) = delete;
    CUsbKeyAnalyzer& operator=(const CUsbKeyAnalyzer&) = delete;

    virtual char GetDrive();
    // -1, nothing written.
    virtual int Analysis(bool forEngine, CNetworkManager* manager, char drive, wchar_t* path1, wchar_t* path2,
                         wchar_t* path3, int* value);
    // false, `out` untouched.
    virtual bool GetInstallerPath(wchar_t* out, int size);

    int GetCount() const { return static_cast<int>(m_vecInfo.size()); }
    // Null outside 0 to count - 1.
    tagUSB_KEY_DATA* GetInfo(int index);
    // Later entries move down one index; a bad index does nothing.
    void DeleteInfo(int index);
    void Release();
    bool GetSingleConnection() const { return m_nSingleConnection != 0; }

    // Tests stand in for a key format: entries, and the code and value
    // Analysis then reports.
    void AddInfoForTesting(const tagUSB_KEY_DATA& entry);
    void SetAnalysisResultForTesting(int code, int value);
    void SetSingleConnectionForTesting(bool single) { m_nSingleConnection = single ? 1 : 0; }

private:
    char m_cDrive = 0;
    int m_nSingleConnection = 0;
    std::vector<tagUSB_KEY_DATA*> m_vecInfo;
    bool m_bTestResult = false;
    int m_nTestCode = -1;
    int m_nTestValue = 0;
};
