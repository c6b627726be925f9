/*
 * Stores the tag history as a JSON array of name and id objects in a file of the support
 * directory, kept in most-recent-first order. DecodeTagHistory validates each element through
 * TagFromJson and reports bad elements through a callback. getTagHistory and setTagHistory log
 * read, parse and write errors instead of throwing; a failed read returns an empty list.
 * updateTagList moves a name to the front and renumbers the ids from 1.
 */
#include "app/qor_app/Model/Gateway/TagHistoryIO.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace lumora::app {

namespace {

using Json = nlohmann::ordered_json;

TagInfo TagFromJson(const Json& object)
{
    if (!object.is_object())
        throw std::invalid_argument("the element is not an object");
    auto name = object.find("name");
    if (name == object.end())
        throw std::invalid_argument("missing key \"name\"");
    if (!name->is_string())
        throw std::invalid_argument("\"name\" is not a string");
    auto id = object.find("id");
    if (id == object.end())
        throw std::invalid_argument("missing key \"id\"");
    if (!id->is_number())
        throw std::invalid_argument("\"id\" is not a number");
    // Every JSON number is first read as a double so its range can be checked before conversion.
    // Floats are truncated toward zero, so 3.9 becomes 3 and -2.5 becomes -2.
    const double number = id->get<double>();
    if (!std::isfinite(number) || std::fabs(number) > 2147483647.0)
        throw std::invalid_argument("\"id\" is out of range");
    TagInfo tag{name->get<std::string>(), id->is_number_float() ? static_cast<int>(std::trunc(number))
                                                                : static_cast<int>(id->get<int64_t>())};
    if (!IsUsableTagName(tag.name))
        throw std::invalid_argument("\"name\" cannot name a folder");
    return tag;
}

} // namespace

bool IsUsableTagName(const std::string& name)
{
    // Rejects names that cannot be a single folder name: "." and "..", any '/', control bytes
    // below 0x20, and DEL.
    if (name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || byte < 0x20 || byte == 0x7f;
    });
}

TagHistoryIO::TagHistoryIO(std::unique_ptr<SupportDirectoryIO> directoryIO, std::string fileName, Logger logger)
    : m_directoryIO(std::move(directoryIO)), m_fileName(std::move(fileName)), m_logger(std::move(logger))
{
}

Task<void> TagHistoryIO::init()
{
    try {
        // A failed init is only logged, and later reads and writes still go to m_directoryIO.
        co_await m_directoryIO->init(m_fileName);
    } catch (const std::exception& error) {
        m_logger.e(std::string("Failed to initialize support directory io: ") + error.what());
    }
}

TagList DecodeTagHistory(const std::string& text, const std::function<void(const std::string& reason)>& skipped)
{
    TagList list;
    if (text.empty())
        return list;
    // Empty text gives an empty history. Malformed JSON throws here, a value that is not an array
    // gives an empty list, and bad elements are skipped one at a time.
    const Json value = Json::parse(text);
    if (!value.is_array())
        return list;
    for (const Json& element : value) {
        try {
            list.push_back(TagFromJson(element));
        } catch (const std::exception& error) {
            skipped(error.what());
        }
    }
    return list;
}

Task<TagList> TagHistoryIO::getTagHistory()
{
    try {
        const std::string text = co_await m_directoryIO->readFile();
        co_return DecodeTagHistory(
            text, [this](const std::string& reason) { m_logger.e("Failed to parse Json: " + reason); });
    } catch (const std::exception& error) {
        m_logger.e(std::string("Failed to parse Json: ") + error.what());
        co_return TagList{};
    }
}

Task<void> TagHistoryIO::setTagHistory(TagList list)
{
    try {
        Json array = Json::array();
        for (const auto& tag : list) {
            Json object = Json::object();
            object["name"] = tag.name;
            object["id"] = tag.id;
            array.push_back(std::move(object));
        }
        // The array is dumped compactly, and invalid UTF-8 in a name is replaced rather than
        // failing the write.
        co_await m_directoryIO->writeFile(array.dump(-1, ' ', false, Json::error_handler_t::replace));
    } catch (const std::exception& error) {
        m_logger.e(std::string("Failed to write Json: ") + error.what());
    }
}

TagList& TagHistoryIO::updateTagList(TagList& list, const std::string& name)
{
    // Example: [b, a, c] updated with a gives a, b, c with ids 1, 2, 3. When the insertion pushes
    // the size past kMaxCount, the last, oldest entry is dropped.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const TagInfo& tag) { return tag.name == name; }),
               list.end());
    list.insert(list.begin(), TagInfo{name, 1});
    if (list.size() > kMaxCount)
        list.pop_back();
    for (size_t i = 0; i < list.size(); ++i)
        list[i].id = static_cast<int>(i + 1);
    return list;
}

} // namespace lumora::app
