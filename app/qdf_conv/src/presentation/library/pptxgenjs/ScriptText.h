#pragma once
// Text crossing into and out of the script engine: UTF-8 on our side.
#include <string>

typedef struct OpaqueJSString* JSStringRef;

namespace qdf_conv {

// An engine string made from UTF-8 text (any length, NUL bytes included),
// released with the object.
class ScriptString {
public:
    explicit ScriptString(const std::string& text);
    ~ScriptString();
    ScriptString(const ScriptString&) = delete;
    ScriptString& operator=(const ScriptString&) = delete;

    JSStringRef get() const { return m_string; }

private:
    JSStringRef m_string;
};

// The UTF-8 form of an engine string; unpaired surrogates become U+FFFD.
std::string toUtf8(JSStringRef string);

} // namespace qdf_conv
