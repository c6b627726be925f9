#include "Platform/Bundle/Bundle.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>

namespace lumora::platform {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxPlistDepth = 64;
constexpr size_t kMaxPlistBytes = 16 * 1024 * 1024;

std::optional<PlistValue> ParseNode(const pugi::xml_node& node, int depth)
{
    if (depth > kMaxPlistDepth)
        return std::nullopt;
    PlistValue value;
    std::string name = node.name();
    if (name == "string") {
        value.type = PlistValue::Type::String;
        value.text = node.text().get();
    } else if (name == "integer") {
        value.type = PlistValue::Type::Integer;
        std::string text = node.text().get();
        char* end = nullptr;
        errno = 0;
        long long number = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || errno == ERANGE)
            return std::nullopt;
        value.integer = number;
    } else if (name == "real") {
        value.type = PlistValue::Type::Real;
        std::string text = node.text().get();
        char* end = nullptr;
        value.real = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0')
            return std::nullopt;
    } else if (name == "true" || name == "false") {
        value.type = PlistValue::Type::Boolean;
        value.boolean = name == "true";
    } else if (name == "date") {
        value.type = PlistValue::Type::Date;
        value.text = node.text().get();
    } else if (name == "data") {
        value.type = PlistValue::Type::Data;
        value.text = node.text().get();
    } else if (name == "array") {
        value.type = PlistValue::Type::Array;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            auto element = ParseNode(child, depth + 1);
            if (!element)
                return std::nullopt;
            value.array.push_back(std::move(*element));
        }
    } else if (name == "dict") {
        value.type = PlistValue::Type::Dictionary;
        std::optional<std::string> key;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            if (!key) {
                if (std::string(child.name()) != "key")
                    return std::nullopt;
                key = child.text().get();
                continue;
            }
            auto element = ParseNode(child, depth + 1);
            if (!element)
                return std::nullopt;
            value.dictionary[*key] = std::move(*element);
            key.reset();
        }
        if (key)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return value;
}

// The file this code was loaded from.
fs::path LoadedFile()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&BundleContentsFolder), &info) && info.dli_fname && info.dli_fname[0] == '/')
        return fs::path(info.dli_fname);
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : executable;
}

} // namespace

std::optional<PlistValue> ParsePlist(const std::string& xml)
{
    pugi::xml_document document;
    // No entity expansion beyond the XML defaults; DOCTYPE is skipped.
    if (!document.load_buffer(xml.data(), xml.size(), pugi::parse_default))
        return std::nullopt;
    pugi::xml_node root = document.child("plist");
    if (!root)
        return std::nullopt;
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element)
            return ParseNode(child, 0);
    }
    return std::nullopt;
}

std::optional<PlistValue> ReadPlistFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        if (text.size() > kMaxPlistBytes)
            return std::nullopt;
    }
    return ParsePlist(text);
}

std::string BundleContentsFolder()
{
    fs::path file = LoadedFile();
    if (file.empty())
        return {};
    // Contents/Frameworks/<library> or Contents/MacOS/<program>.
    fs::path folder = file.parent_path();
    for (int level = 0; level < 4 && !folder.empty() && folder != folder.root_path(); ++level) {
        std::error_code error;
        if (folder.filename() == "Contents" && fs::is_regular_file(folder / "Info.plist", error))
            return folder.string();
        folder = folder.parent_path();
    }
    return {};
}

std::optional<PlistValue> InfoPlistValue(const std::string& key)
{
    std::string contents = BundleContentsFolder();
    if (contents.empty())
        return std::nullopt;
    auto plist = ReadPlistFile(contents + "/Info.plist");
    if (!plist || plist->type != PlistValue::Type::Dictionary)
        return std::nullopt;
    auto found = plist->dictionary.find(key);
    if (found == plist->dictionary.end())
        return std::nullopt;
    return found->second;
}

std::string BundleIdentifier()
{
    auto value = InfoPlistValue("CFBundleIdentifier");
    return value && value->type == PlistValue::Type::String ? value->text : std::string();
}

} // namespace lumora::platform
