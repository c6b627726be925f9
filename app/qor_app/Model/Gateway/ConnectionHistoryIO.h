#pragma once
// The stored connection history: "connection_history.json" in the
// application-support folder, newest first, and the rules of the list.
#include <QDateTime>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "app/qor_app/Entity/AppEntities.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"
#include "app/qor_app/Utility/SupportDirectoryIO.h"

namespace lumora::app {

// "MM/dd kk:mm": the hour runs 01 to 24, the hour after midnight is 24.
LUMORA_EXPORT std::string FormatConnectionDate(const QDateTime& time);

// The JSON text of a list (no whitespace, keys in field order).
LUMORA_EXPORT std::string EncodeConnectionHistory(const std::vector<ConnectionHistoryInfo>& list);
// The entries of a JSON text. An empty text or a value other than an array
// gives an empty list; an element lacking a key or holding a wrong type is
// skipped and reported through `skipped`. Throws on text that is not JSON.
LUMORA_EXPORT std::vector<ConnectionHistoryInfo> DecodeConnectionHistory(
    const std::string& text, const std::function<void(const std::string& reason)>& skipped);

class LUMORA_EXPORT ConnectionHistoryIO {
public:
    static constexpr const char* kFileName = "connection_history.json";
    static constexpr size_t kMaxCount = 30;

    explicit ConnectionHistoryIO(Logger logger = Logger("ConnectionHistoryIO"));

    Task<void> init();
    // Never throws: read and decode failures give an empty list (logged).
    Task<std::vector<ConnectionHistoryInfo>> getConnectionHistory();
    // Never throws: a failed write is logged.
    Task<void> setConnectionHistory(std::vector<ConnectionHistoryInfo> list);
    Task<std::vector<ConnectionHistoryInfo>> addConnectionHistoryInfo(std::vector<ConnectionHistoryInfo> list,
                                                                      ConnectionHistoryInfo entry);
    Task<std::vector<ConnectionHistoryInfo>> updateConnectionHistoryList(std::vector<ConnectionHistoryInfo> list,
                                                                         ConnectionHistoryInfo target, bool isUnPinned,
                                                                         int prevPinIndex);

    // The list rules, without the file.
    static std::vector<ConnectionHistoryInfo> addedList(const std::vector<ConnectionHistoryInfo>& list,
                                                        const ConnectionHistoryInfo& entry);
    static std::vector<ConnectionHistoryInfo> updatedList(const std::vector<ConnectionHistoryInfo>& list,
                                                          const ConnectionHistoryInfo& target, bool isUnPinned,
                                                          int prevPinIndex);

private:
    SupportDirectoryIO m_directoryIO;
    Logger m_logger;
};

} // namespace lumora::app
