/*
 * A virtual base class with do-nothing default bodies that ignore their unnamed arguments. A
 * derived class can override any method, and a caller gets kNoMovieEngine from every int method
 * left unoverridden.
 */
#pragma once
// Movie sending: this platform has no movie engine, so every operation
// answers -601 except Release and SetProjectorStatus, which do nothing.
#include <cstdint>

// The type is only declared, which is enough for the pointer parameter of GetMediaFormatInfo.
struct _TRVENGINE_FORMAT_MEDIAINFO;

class CMovieSendingManager {
public:
    static constexpr int kNoMovieEngine = -601;

    // The destructor is virtual, so deleting a derived manager through this type runs the derived
    // destructor.
    virtual ~CMovieSendingManager() = default;
    virtual int Initialize() { return kNoMovieEngine; }
    virtual void Release() {}
    virtual int OpenFile(wchar_t*, bool) { return kNoMovieEngine; }
    virtual int CloseFile() { return kNoMovieEngine; }
    virtual int Play() { return kNoMovieEngine; }
    virtual int Stop() { return kNoMovieEngine; }
    virtual int Pause() { return kNoMovieEngine; }
    virtual int Seek(unsigned long long) { return kNoMovieEngine; }
    virtual int Repeat(bool) { return kNoMovieEngine; }
    virtual int IsSupportedFile(wchar_t*) { return kNoMovieEngine; }
    virtual int GetMediaFormatInfo(wchar_t*, _TRVENGINE_FORMAT_MEDIAINFO*) { return kNoMovieEngine; }
    virtual int SetServerControl(int) { return kNoMovieEngine; }
    virtual void SetProjectorStatus(int) {}
    virtual int ReconnectBefore() { return kNoMovieEngine; }
    virtual int ReconnectAfter() { return kNoMovieEngine; }
};
