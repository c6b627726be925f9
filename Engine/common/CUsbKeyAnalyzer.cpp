/*
 * Implements the key reader as the owner of a list of heap entries. Tests add copies of entries
 * and fix the code and value that Analysis reports. GetInfo, DeleteInfo and Release read the list
 * and free its entries. The destructor runs Release again, so each entry still held is freed once.
 */
#include "Engine/common/CUsbKeyAnalyzer.h"

#include <cstddef>
#include <new>

CUsbKeyAnalyzer::~CUsbKeyAnalyzer()
{
    Release();
}

char CUsbKeyAnalyzer::GetDrive()
{
    return m_cDrive;
}

int CUsbKeyAnalyzer::Analysis(bool, CNetworkManager*, char, wchar_t*, wchar_t*, wchar_t*, int* value)
{
    // Until SetAnalysisResultForTesting runs, this flag is false, so Analysis returns -1 and
    // leaves `value` untouched.
    if (!m_bTestResult)
        return -1;
    if (value)
        *value = m_nTestValue;
    return m_nTestCode;
}

bool CUsbKeyAnalyzer::GetInstallerPath(wchar_t*, int)
{
    return false;
}

tagUSB_KEY_DATA* CUsbKeyAnalyzer::GetInfo(int index)
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_vecInfo[static_cast<size_t>(index)];
}

void CUsbKeyAnalyzer::DeleteInfo(int index)
{
    if (index < 0 || index >= GetCount())
        return;
    delete m_vecInfo[static_cast<size_t>(index)];
    m_vecInfo.erase(m_vecInfo.begin() + index);
}

void CUsbKeyAnalyzer::Release()
{
    for (tagUSB_KEY_DATA* entry : m_vecInfo)
        delete entry;
    m_vecInfo.clear();
}

void CUsbKeyAnalyzer::AddInfoForTesting(const tagUSB_KEY_DATA& entry)
{
    // A failed allocation drops the entry without notice, and GetCount then shows that nothing was
    // added.
    if (auto* copy = new (std::nothrow) tagUSB_KEY_DATA(entry))
        m_vecInfo.push_back(copy);
}

void CUsbKeyAnalyzer::SetAnalysisResultForTesting(int code, int value)
{
    m_bTestResult = true;
    m_nTestCode = code;
    m_nTestValue = value;
}
