#pragma once
// The converter's exception family. Each carries one message text, which is
// also its text form.
#include <exception>
#include <string>

namespace qdf_conv {

class BaseException : public std::exception {
public:
    explicit BaseException(std::string message) : m_message(std::move(message)) {}
    const std::string& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }
    std::string toString() const { return m_message; }

private:
    std::string m_message;
};

// Container, page and facade failures; the reason is logged, the message is empty.
class Qdf2Exception : public BaseException {
public:
    Qdf2Exception() : BaseException("") {}
};

class LibraryException : public BaseException {
public:
    using BaseException::BaseException;
};

class LibraryInitializeException : public LibraryException {
public:
    LibraryInitializeException() : LibraryException("Failed to load library.") {}
};

class LibraryProcessException : public LibraryException {
public:
    LibraryProcessException() : LibraryException("Failed to generate presentation file.") {}
};

class SvgException : public BaseException {
public:
    using BaseException::BaseException;
};

// An element or attribute the SVG reader refuses.
class SvgParseException : public SvgException {
public:
    using SvgException::SvgException;
};

// A transform attribute the SVG reader refuses.
class SvgTransformParseException : public SvgParseException {
public:
    using SvgParseException::SvgParseException;
};

// The text form of any error passed to the log: the message of our own
// exceptions, what() of every other one.
inline std::string errorText(const std::exception& error)
{
    return error.what();
}

} // namespace qdf_conv
