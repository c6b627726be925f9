#pragma once
// What a session client needs of the display it projects: its id and its
// geometry. The capture pipeline's display object implements it.

class ISessionDisplay {
public:
    virtual ~ISessionDisplay() = default;
    // The system's id of the captured display.
    virtual unsigned int GetDisplayID() = 0;
    // The display's size in pixels.
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    // Its depth in bits per pixel.
    virtual int GetBpp() = 0;
};
