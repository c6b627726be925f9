#pragma once
// Clock, sleeps, text conversions, system queries, late-bound system
// functions and the bitmap-to-JPEG helper of the foundation library.
// Engine text is wide (32-bit wchar_t holding UTF-32); narrow text is UTF-8.
#include <cstdint>

#include "Engine/common/CTool.h"
#include "Base/LumoraExport.h"
#include "Platform/StringObject/StringObject.h"

class LUMORA_EXPORT CToolMac : public CTool {
public:
    // Milliseconds / microseconds since the first call of either (engine clock).
    static uint64_t GetTickCount();
    static uint64_t GetMicroTickCount();
    static void Sleep(unsigned int milliseconds);

    // UTF-32 to UTF-8 into `size` bytes, always terminated inside them and
    // never splitting a character: false when the text is null or empty, the
    // output null or too small (a cut text is still written, terminated), or
    // the text is not valid Unicode.
    static bool WideCharToMultiByte(wchar_t* text, char* output, int size);
    // UTF-8 to UTF-32 into `maxChars` characters (see CFStringToWChar).
    static bool MultiByteToWideChar(char* text, wchar_t* output, int maxChars);
    // The whole string and a terminating 0 when it fits in `maxChars`
    // characters; otherwise as much as fits, terminated, and false.
    static bool CFStringToWChar(CFStringRef string, wchar_t* output, int maxChars);
    // A new string object (release it), or null for a null or empty text.
    static CFStringRef WCharToCFString(CFAllocatorRef allocator, wchar_t const* text);
    // Zero-fills `size` bytes and writes the UTF-8 form into size - 1 bytes,
    // dropping whole characters that do not fit; true when at least one
    // character was converted.
    static bool CFStringToChar(CFStringRef string, char* output, int size);
    // Re-encodes bytes between two encodings into at most `outputSize` bytes,
    // dropping whole characters that do not fit (a surrogate pair counts as
    // one character); no terminator. True when at least one character was
    // converted; false, with the count untouched, when the source cannot be
    // read or nothing was converted.
    static bool ConvertToEncoding(unsigned int sourceEncoding, unsigned int targetEncoding,
                                  unsigned char const* source, unsigned int sourceCount, unsigned char* output,
                                  unsigned int outputSize, unsigned int* written);

    // Late-bound system functions: the bundle list of stBundleRequestTable.
    static void InitializeBundleRefList();
    static void ReleaseBundleRefList();

    // Converts a bitmap to a JPEG file with the JPEG compressor's own quality
    // (the quality argument is not applied); the output size is set to the
    // file's size. 0, or -1 on failure. The output holds width × height
    // pixels of the source depth: a larger file is a failure, never written
    // past it. At most width × height source pixels are read.
    static int ConvertBitmapToJPEG(void* output, int& outputSize, void* source, int sourceBitsPerPixel,
                                   int sourceSize, int width, int height, int quality);

    // Runs a tool (path; argv[0] is skipped, the rest are its arguments),
    // feeds it `input` and returns everything it wrote to its standard output
    // (release it), or null when it cannot be started.
    static CFDataRef LanchApp(char const* path, char const** argv, CFDataRef input);
    // Writes the bytes to the file atomically (temporary file, then rename).
    static void WriteToFile(unsigned char* bytes, int count, wchar_t* path);
    // "yyyyMMddHHmmss_SSS" of the local time now.
    static void GetUniqName(wchar_t* output, int maxChars);
    // The desktop log folder "<home>/Desktop/RWD_LOG".
    static void GetSavePathName(wchar_t* output, int maxChars);

    // Whether the front application runs a slide show (defined with the
    // keychain and slide-show queries).
    static bool IsPresentation();

    // How long LanchApp waits for the tool before reading its output.
    static constexpr int kLaunchPollRounds = 30;
    static constexpr unsigned int kLaunchPollIntervalMs = 1000;
};

// The operating-system version word (major << 16 | minor << 8 | patch).
// Linux has no such version: the engine is told one constant version, at or
// above every threshold it tests, so the current code paths are taken.
constexpr uint32_t kReportedOSVersion = 0x0A0F07; // 10.15.7
LUMORA_EXPORT uint32_t CFGetOSVersion();
// Version word of a "major.minor.patch" text (each part masked to 8 bits;
// missing parts 0); 0 for an empty or unreadable text.
LUMORA_EXPORT uint32_t ParseOSVersion(char const* text);

// 32, 16, 8 or 0 for a display, from its pixel encoding.
LUMORA_EXPORT int BitsPerPixelFromDisplayID(unsigned int displayId);

// Indices of the late-bound function table.
constexpr int kBundleIndexDisplay = 0;
constexpr int kBundleIndexUnused = 1;
constexpr int kBundleIndexAudio = 2;
// The named function of the library at `index`, or null (no list, no library
// at that index, no such function).
LUMORA_EXPORT void* GetBundleFunctionPtr(int index, CFStringRef name);
LUMORA_EXPORT void* GetBundleFunctionPtr(int index, char const* name);
