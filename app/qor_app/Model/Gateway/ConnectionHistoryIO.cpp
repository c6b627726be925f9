/*
 * Converts the connection history between ConnectionHistoryInfo lists and compact JSON, checking
 * every field strictly. The text is stored through SupportDirectoryIO: init gives it the file
 * name, and the later readFile and writeFile calls take none. addedList and updatedList apply the
 * list rules in memory. Their Task wrappers return the new list and leave saving to
 * setConnectionHistory.
 */
#include "app/qor_app/Model/Gateway/ConnectionHistoryIO.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace lumora::app {

namespace {

using Json = nlohmann::ordered_json;

// Pads to two digits: 7 gives "07" and 12 gives "12".
std::string TwoDigits(int value)
{
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// The thrown invalid_argument names the key. DecodeConnectionHistory catches it for each element
// and reports it through its callback.
const Json& Field(const Json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end())
        throw std::invalid_argument(std::string("missing key \"") + key + "\"");
    return *found;
}

std::string TextField(const Json& object, const char* key)
{
    const Json& value = Field(object, key);
    if (!value.is_string())
        throw std::invalid_argument(std::string("\"") + key + "\" is not a string");
    return value.get<std::string>();
}

bool FlagField(const Json& object, const char* key)
{
    const Json& value = Field(object, key);
    if (!value.is_boolean())
        throw std::invalid_argument(std::string("\"") + key + "\" is not a boolean");
    return value.get<bool>();
}

int IntField(const Json& object, const char* key)
{
    const Json& value = Field(object, key);
    if (!value.is_number())
        throw std::invalid_argument(std::string("\"") + key + "\" is not a number");
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number) || std::fabs(number) > 2147483647.0)
            throw std::invalid_argument(std::string("\"") + key + "\" is out of range");
        return static_cast<int>(std::trunc(number));
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        if (number > 2147483647u)
            throw std::invalid_argument(std::string("\"") + key + "\" is out of range");
        return static_cast<int>(number);
    }
    const auto number = value.get<int64_t>();
    if (number > 2147483647 || number < -2147483647 - 1)
        throw std::invalid_argument(std::string("\"") + key + "\" is out of range");
    return static_cast<int>(number);
}

// Every key is required. A single missing or mistyped field drops the whole element rather than
// filling in a default.
ConnectionHistoryInfo EntryFromJson(const Json& object)
{
    if (!object.is_object())
        throw std::invalid_argument("the element is not an object");
    ConnectionHistoryInfo entry;
    entry.index = IntField(object, "index");
    entry.pjName = TextField(object, "pjName");
    entry.lastConnectionDate = TextField(object, "lastConnectionDate");
    entry.ipAddress = TextField(object, "ipAddress");
    entry.ssid = TextField(object, "ssid");
    entry.uniqInfo = TextField(object, "uniqInfo");
    entry.nickname = TextField(object, "nickname");
    entry.isConnectedManual = FlagField(object, "isConnectedManual");
    entry.isPinned = FlagField(object, "isPinned");
    entry.pinIndex = IntField(object, "pinIndex");
    return entry;
}

// ordered_json keeps insertion order, so the keys are written in exactly this order.
Json EntryToJson(const ConnectionHistoryInfo& entry)
{
    Json object = Json::object();
    object["index"] = entry.index;
    object["pjName"] = entry.pjName;
    object["lastConnectionDate"] = entry.lastConnectionDate;
    object["ipAddress"] = entry.ipAddress;
    object["ssid"] = entry.ssid;
    object["uniqInfo"] = entry.uniqInfo;
    object["nickname"] = entry.nickname;
    object["isConnectedManual"] = entry.isConnectedManual;
    object["isPinned"] = entry.isPinned;
    object["pinIndex"] = entry.pinIndex;
    return object;
}

} // namespace

// Only hour 0 changes: 00:05 on 3 January gives "01/03 24:05", while 13:30 stays "13:30". The year
// and seconds are dropped.
std::string FormatConnectionDate(const QDateTime& time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    const int hour = clock.hour() == 0 ? 24 : clock.hour();
    return TwoDigits(date.month()) + "/" + TwoDigits(date.day()) + " " + TwoDigits(hour) + ":" +
           TwoDigits(clock.minute());
}

std::string EncodeConnectionHistory(const std::vector<ConnectionHistoryInfo>& list)
{
    Json array = Json::array();
    for (const auto& entry : list)
        array.push_back(EntryToJson(entry));
    // Invalid UTF-8 is replaced rather than refused, so a write never fails on it.
    return array.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<ConnectionHistoryInfo> DecodeConnectionHistory(const std::string& text,
                                                           const std::function<void(const std::string&)>& skipped)
{
    std::vector<ConnectionHistoryInfo> list;
    // An empty text returns an empty list before parsing, because parsing empty text would throw.
    if (text.empty())
        return list;
    // Text that is not JSON throws here and propagates to the caller. getConnectionHistory turns
    // that into an empty list.
    const Json value = Json::parse(text);
    if (!value.is_array())
        return list;
    // Each element is decoded on its own, so one bad element does not lose the rest.
    for (const Json& element : value) {
        try {
            list.push_back(EntryFromJson(element));
        } catch (const std::exception& error) {
            skipped(error.what());
        }
    }
    return list;
}

// m_directoryIO is declared before m_logger, so it is constructed first and copies the logger
// before m_logger moves it.
ConnectionHistoryIO::ConnectionHistoryIO(Logger logger) : m_directoryIO(logger), m_logger(std::move(logger)) {}

Task<void> ConnectionHistoryIO::init()
{
    try {
        // A failed initialization is only logged. Later reads and writes then fail on their own
        // and are logged too.
        co_await m_directoryIO.init(kFileName);
    } catch (const std::exception& error) {
        m_logger.e(std::string("Failed to initialize support directory io: ") + error.what());
    }
}

Task<std::vector<ConnectionHistoryInfo>> ConnectionHistoryIO::getConnectionHistory()
{
    try {
        const std::string text = co_await m_directoryIO.readFile();
        co_return DecodeConnectionHistory(
            text, [this](const std::string& reason) { m_logger.e("Failed to parse Json: " + reason); });
    } catch (const std::exception& error) {
        m_logger.e(std::string("Failed to parse Json: ") + error.what());
        co_return std::vector<ConnectionHistoryInfo>{};
    }
}

Task<void> ConnectionHistoryIO::setConnectionHistory(std::vector<ConnectionHistoryInfo> list)
{
    try {
        co_await m_directoryIO.writeFile(EncodeConnectionHistory(list));
    } catch (const std::exception& error) {
        m_logger.e(std::string("Failed to write Json: ") + error.what());
    }
}

Task<std::vector<ConnectionHistoryInfo>> ConnectionHistoryIO::addConnectionHistoryInfo(
    std::vector<ConnectionHistoryInfo> list, ConnectionHistoryInfo entry)
{
    co_return addedList(list, entry);
}

Task<std::vector<ConnectionHistoryInfo>> ConnectionHistoryIO::updateConnectionHistoryList(
    std::vector<ConnectionHistoryInfo> list, ConnectionHistoryInfo target, bool isUnPinned, int prevPinIndex)
{
    co_return updatedList(list, target, isUnPinned, prevPinIndex);
}

// The new entry goes first, and any existing entry for the same projector is dropped, so
// reconnecting moves a projector to the front. For example, adding a new projector to 30 entries
// gives 31, and the last unpinned one is removed to get back to 30. If all 31 are pinned, none is
// removed and the list stays above kMaxCount.
std::vector<ConnectionHistoryInfo> ConnectionHistoryIO::addedList(const std::vector<ConnectionHistoryInfo>& list,
                                                                  const ConnectionHistoryInfo& entry)
{
    std::vector<ConnectionHistoryInfo> result;
    result.push_back(entry);
    for (const auto& existing : list)
        if (!existing.isSameProjectorAs(entry))
            result.push_back(existing);
    if (result.size() > kMaxCount) {
        // At most one entry goes per add: the oldest that is not pinned.
        for (size_t i = result.size(); i-- > 0;) {
            if (!result[i].isPinned) {
                result.erase(result.begin() + static_cast<ptrdiff_t>(i));
                break;
            }
        }
    }
    // Indices are rewritten as 0..n-1 in list order, so they always match each entry's position
    // after an add.
    for (size_t i = 0; i < result.size(); ++i)
        result[i].index = static_cast<int>(i);
    return result;
}

// Keeps the order and the index of every entry. The entry for the target's projector takes the
// target's nickname, pin flag and pin index. When isUnPinned is true, other pinned entries above
// prevPinIndex move down by one to close the gap. For example, with pins 0, 1, 2 and the one at 1
// unpinned, the pin at 2 becomes 1. The target is matched first, so it is never shifted itself.
std::vector<ConnectionHistoryInfo> ConnectionHistoryIO::updatedList(const std::vector<ConnectionHistoryInfo>& list,
                                                                    const ConnectionHistoryInfo& target,
                                                                    bool isUnPinned, int prevPinIndex)
{
    std::vector<ConnectionHistoryInfo> result;
    result.reserve(list.size());
    for (const auto& entry : list) {
        if (entry.isSameProjectorAs(target))
            result.push_back(entry.copyWith({}, target.nickname, target.isPinned, target.pinIndex));
        else if (isUnPinned && entry.isPinned && entry.pinIndex > prevPinIndex)
            result.push_back(entry.copyWith({}, {}, {}, entry.pinIndex - 1));
        else
            result.push_back(entry);
    }
    return result;
}

} // namespace lumora::app
