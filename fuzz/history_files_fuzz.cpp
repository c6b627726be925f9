// The history files the application keeps (connection history, tag history,
// joined SSIDs) as their readers see them. Byte 0 picks the file; for the
// SSID history the rest is the SSID looked for, a NUL, and the file's text.
// A list read back must survive being written and read again unchanged, and
// every tag kept must be able to name a folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/qor_app/Model/Driver/SSIDHistoryIODriver.h"
#include "app/qor_app/Model/Gateway/ConnectionHistoryIO.h"
#include "app/qor_app/Model/Gateway/TagHistoryIO.h"

namespace {

using namespace lumora::app;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void ConnectionHistory(const std::string& text)
{
    std::vector<ConnectionHistoryInfo> list;
    try {
        list = DecodeConnectionHistory(text, [](const std::string&) {});
    } catch (const std::exception&) {
        return; // not JSON: the reader logs it and starts empty
    }
    const std::vector<ConnectionHistoryInfo> again = DecodeConnectionHistory(EncodeConnectionHistory(list),
                                                                             [](const std::string&) { std::abort(); });
    Check(again == list);
    if (!list.empty()) {
        const auto added = ConnectionHistoryIO::addedList(list, list.back());
        Check(!added.empty() && added.size() <= list.size());
        (void)ConnectionHistoryIO::updatedList(list, list.front(), true, list.front().pinIndex);
        (void)ConnectionHistoryIO::updatedList(list, list.back(), false, static_cast<int>(list.size()));
    }
}

void TagHistory(const std::string& text)
{
    TagList list;
    try {
        list = DecodeTagHistory(text, [](const std::string&) {});
    } catch (const std::exception&) {
        return;
    }
    for (const TagInfo& tag : list)
        Check(IsUsableTagName(tag.name));
    if (!list.empty()) {
        TagList updated = list;
        TagHistoryIO::updateTagList(updated, list.back().name);
        Check(updated.size() <= TagHistoryIO::kMaxCount && updated.front().name == list.back().name);
    }
}

void SsidHistory(const std::string& input)
{
    const size_t split = input.find('\0');
    const std::string ssid = split == std::string::npos ? input : input.substr(0, split);
    const std::string text = split == std::string::npos ? std::string() : input.substr(split + 1);
    const bool found = SSIDHistoryContains(text, ssid);
    // A line the driver would append is found in the text it makes (an
    // empty one after a lone CR would join it as CR LF).
    if (!ssid.empty() && ssid.find_first_of("\r\n") == std::string::npos) {
        std::string appended = text;
        if (!appended.empty() && appended.back() != '\n' && appended.back() != '\r')
            appended += '\n';
        Check(SSIDHistoryContains(appended + ssid + "\n", ssid));
    }
    (void)found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: ConnectionHistory(rest); break;
    case 1: TagHistory(rest); break;
    default: SsidHistory(rest); break;
    }
    return 0;
}
