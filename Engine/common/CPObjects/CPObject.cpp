/*
 * Keeps a diagnostic label per object; print shows the base address-and-label form in brackets and
 * the actual class's toString in braces.
 */
#include "Engine/common/CPObjects/CPObject.h"

#include <cstdarg>
#include <vector>

namespace {
const char kNoName[] = "no name";
}

CPObject::CPObject() : name(kNoName) {}

CPObject::CPObject(const std::string& name) : name(name) {}

void CPObject::initialize() { name = kNoName; }

void CPObject::initialize(const std::string& name) { this->name = name; }

std::string CPObject::toString() const
{
    return Format("addr=%p, name=\"%s\"", static_cast<const void*>(this), name.c_str());
}

void CPObject::print(FILE* out) const
{
    if (!out)
        return;
    // The qualified call bypasses virtual dispatch, so a derived class cannot change the bracketed
    // part.
    std::fprintf(out, "[%s] = { %s }", CPObject::toString().c_str(), toString().c_str());
}

void CPObject::println(FILE* out) const
{
    if (!out)
        return;
    print(out);
    std::fputs("\n", out);
}

std::string CPObject::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring consumes a va_list, so it uses a copy and leaves args for writing.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    // A zero or negative length (empty text or an encoding error) gives an empty string.
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return text;
}
