#pragma once
// Labelled, printable base of the rectangle and range values. The label only
// serves diagnostics; every object is a plain value copied in and out.
#include <cstdio>
#include <string>

#include "Base/LumoraExport.h"

class LUMORA_EXPORT CPObject {
public:
    CPObject();
    explicit CPObject(const std::string& name);
    CPObject(const CPObject& other) = default;
    CPObject& operator=(const CPObject& other) = default;
    virtual ~CPObject() = default;

    void initialize();
    void initialize(const std::string& name);
    void setName(const std::string& name) { this->name = name; }
    std::string getName() const { return name; }

    // "addr=%p, name=\"%s\"".
    virtual std::string toString() const;
    // "[<base form>] = { <own form> }", and a line feed for println.
    void print(FILE* out) const;
    void println(FILE* out) const;

protected:
    // printf-style formatting into a string.
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

    std::string name;
};
