#pragma once
// The geometry of a captured display, as the session and capture code read it.
#include <cstdint>

class ISessionDisplay {
public:
    virtual ~ISessionDisplay() = default;
    virtual uint32_t GetDisplayID() = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual int GetBpp() = 0;
};
