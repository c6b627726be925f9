#pragma once
// The one connection history of the process: the stored list kept in memory,
// written through to the file after every change.
#include <memory>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/Gateway/ConnectionHistoryIO.h"

namespace lumora::app {

class LUMORA_EXPORT ConnectionHistoryUseCase {
public:
    // The first call makes the use case and loads the file; later calls
    // return the same instance.
    static Task<std::shared_ptr<ConnectionHistoryUseCase>> create();
    // Test-only: forget the instance, so the next create loads again.
    static void resetSharedForTesting();

    // Reads the file again; the cache is not touched.
    Task<std::vector<ConnectionHistoryInfo>> getConnectionHistory();
    // The new list becomes the cache at once; the write is started, not awaited.
    Task<std::vector<ConnectionHistoryInfo>> addConnectionHistoryInfo(ConnectionHistoryInfo entry);
    Task<std::vector<ConnectionHistoryInfo>> updateConnectionHistoryList(ConnectionHistoryInfo target,
                                                                         bool isUnPinned = false,
                                                                         int prevPinIndex = 100);
    const std::vector<ConnectionHistoryInfo>& cache() const { return m_cache; }

private:
    ConnectionHistoryUseCase() = default;
    Task<void> _init();

    ConnectionHistoryIO m_io;
    std::vector<ConnectionHistoryInfo> m_cache;
};

} // namespace lumora::app
