/*
 * Keeps the foundation helpers over POSIX and the platform layer: an engine-clock tick count
 * measured from a shared base, text conversions through the platform string object, a table of
 * dlopen'ed libraries looked up by index, bitmap-to-JPEG conversion through the colour filter and
 * the JPEG compressor, running a helper tool over two pipes, and an atomic file write. The tick
 * base and the library list are process-wide state, each behind its own mutex. The library list
 * exists only between InitializeBundleRefList and ReleaseBundleRefList, and GetBundleFunctionPtr
 * answers null outside that window.
 */
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "Engine/common/CColorFilter.h"
#include "Engine/common/CLogManager.h"
#include "Engine/Mac/CommonMac/CPictureCompressorJPEGMac.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Display/Display.h"
#include "Platform/Paths/Paths.h"

// Passed to posix_spawn so the helper tool inherits this process's environment.
extern char** environ;

namespace {

using namespace lumora::platform;

// ---- Clock -------------------------------------------------------------

// The tick base: engine time of the first GetTickCount/GetMicroTickCount.
// A process has one clock, which never reads earlier than the base. A clock a
// test installs may (a manual clock started now, after one that moved days
// ahead), and every tick would read 0 against the old base: such a clock
// starts a base of its own, as a new process would.
std::mutex g_tickBaseMutex;
// False until the first reading. After that, g_tickBase holds the microsecond value that ticks are
// measured from.
bool g_tickBaseTaken = false;
uint64_t g_tickBase = 0;

// Example: with base 5,000,000 µs and a reading of 5,250,000, the result is 250,000 (GetTickCount
// gives 250). If an installed clock then reads 1,000, which is below the base, the base becomes
// 1,000 and the result is 0.
uint64_t MicrosecondsSinceBase()
{
    Clock& clock = CurrentClock();
    std::lock_guard<std::mutex> lock(g_tickBaseMutex);
    // The clock is read inside the lock. If it were read outside, a reading taken just before
    // another thread set a newer base would fall below that base and wrongly reset it.
    const uint64_t now = clock.NowMicroseconds();
    if (!g_tickBaseTaken || now < g_tickBase) {
        g_tickBase = now;
        g_tickBaseTaken = true;
    }
    return now - g_tickBase;
}

// ---- Text --------------------------------------------------------------

std::u32string WideToU32(const wchar_t* text, size_t length)
{
    // Each wchar_t is taken as one UTF-32 code unit, with no validation here.
    std::u32string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i)
        out.push_back(static_cast<char32_t>(text[i]));
    return out;
}

// Copies a text into a wide buffer of maxChars characters, terminated.
void CopyToWideBuffer(const std::string& utf8, wchar_t* output, int maxChars)
{
    // A null or zero-sized buffer is left untouched. Otherwise CFStringToWChar cuts the text to
    // maxChars - 1 characters plus a terminator.
    if (!output || maxChars <= 0)
        return;
    CFStringRef string = StringCreateWithUTF8(utf8.c_str());
    CToolMac::CFStringToWChar(string, output, maxChars);
    CFRelease(string);
}

// ---- Late-bound functions ------------------------------------------------

// The libraries behind the three positions of the late-bound function table:
// the display library, nothing (no counterpart), the sound server library.
const char* const stBundleRequestTable[] = {"libX11.so.6", nullptr, "libpulse.so.0"};
// One handle slot is made per table entry, so slot indices match the kBundleIndex constants.
constexpr int kBundleCount = sizeof stBundleRequestTable / sizeof stBundleRequestTable[0];

std::mutex g_bundleMutex;
// Allocated by InitializeBundleRefList and deleted by ReleaseBundleRefList; null before the first
// and after the second.
std::vector<void*>* sBundlesList = nullptr; // guarded by g_bundleMutex

// ---- Helper tool ---------------------------------------------------------

void WriteAll(int fd, const uint8_t* data, size_t size)
{
    // EPIPE instead of SIGPIPE when the tool stops reading: the signal a
    // write raises goes to this thread and is dropped when it ends.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    // A partial write advances the pointer and EINTR retries. Any other error, such as EPIPE once
    // the tool has closed its input, drops the rest of the input.
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    // Closing the write end gives the tool end of file on its standard input, including when part
    // of the input was dropped.
    close(fd);
}

// Appends until end of file or a read error, retrying on EINTR. End of file comes only once every
// write end of the pipe is closed.
void ReadAll(int fd, std::string& out)
{
    char buffer[65536];
    for (;;) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        out.append(buffer, static_cast<size_t>(count));
    }
    close(fd);
}

// The process's file-creation mask, read without changing it.
mode_t CurrentUmask()
{
    // umask() can only read the mask by replacing it, which briefly changes it for every thread;
    // the Umask line of the status file gives the value without a change.
    FILE* status = fopen("/proc/self/status", "re");
    // 022 is used when the file or the Umask line cannot be read.
    unsigned int mask = 022;
    if (status) {
        char line[256];
        while (fgets(line, sizeof line, status)) {
            if (sscanf(line, "Umask: %o", &mask) == 1)
                break;
        }
        fclose(status);
    }
    // Only permission bits are kept; for example, a parsed 0022 yields 022.
    return static_cast<mode_t>(mask & 0777);
}

// The pattern receives seven ints in order: year, month, day, hour, minute, second and
// milliseconds. tm_year counts from 1900 and tm_mon from 0, hence the offsets, and tv_nsec /
// 1,000,000 gives 0 to 999.
std::string LocalTimeText(const char* pattern)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    // 64 characters hold the 18-character unique-name form plus its terminator with room to spare.
    char text[64];
    snprintf(text, sizeof text, pattern, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
             local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
    return text;
}

} // namespace

// ---- Clock and sleep ------------------------------------------------------

uint64_t CToolMac::GetTickCount() { return MicrosecondsSinceBase() / 1000; }

uint64_t CToolMac::GetMicroTickCount() { return MicrosecondsSinceBase(); }

void CToolMac::Sleep(unsigned int milliseconds)
{
    // A zero wait returns without touching the clock. The product is formed in 64 bits, so
    // 4,294,967,295 ms becomes about 4.3e12 µs without overflowing.
    if (milliseconds)
        CurrentClock().SleepMicroseconds(static_cast<uint64_t>(milliseconds) * 1000);
}

// ---- Text conversion ------------------------------------------------------

bool CToolMac::WideCharToMultiByte(wchar_t* text, char* output, int size)
{
    if (!text || !output || text[0] == 0 || size <= 0)
        return false;
    CFStringRef string = StringCreateWithCharacters(WideToU32(text, wcslen(text)));
    if (!string)
        return false;
    // The output is zeroed first and the encoder is given one byte less than the buffer, so the
    // last byte always stays 0 as the terminator.
    const size_t capacity = static_cast<size_t>(size);
    std::memset(output, 0, capacity);
    size_t used = 0;
    size_t converted = StringEncode(string, kCFStringEncodingUTF8, output, capacity - 1, &used);
    // The converted count is in characters, not bytes, so it is compared with the string's
    // character length. A cut conversion leaves its partial UTF-8 in the output.
    bool whole = converted == StringLength(string);
    CFRelease(string);
    return whole;
}

bool CToolMac::MultiByteToWideChar(char* text, wchar_t* output, int maxChars)
{
    if (!text)
        return false;
    CFStringRef string = StringCreateWithUTF8(text);
    if (!string)
        return false;
    bool result = CFStringToWChar(string, output, maxChars);
    CFRelease(string);
    return result;
}

bool CToolMac::CFStringToWChar(CFStringRef string, wchar_t* output, int maxChars)
{
    if (!string || !output || maxChars <= 0)
        return false;
    // Code points are copied straight from the string's UTF-32 text, leaving room for the
    // terminator. Example: "abcdef" with maxChars 4 gives "abc" and false; with maxChars 1 it
    // gives an empty string, which is true only for an empty text.
    const size_t length = string->text.size();
    const size_t copied = std::min(length, static_cast<size_t>(maxChars) - 1);
    for (size_t i = 0; i < copied; ++i)
        output[i] = static_cast<wchar_t>(string->text[i]);
    output[copied] = 0;
    return copied == length;
}

CFStringRef CToolMac::WCharToCFString(CFAllocatorRef, wchar_t const* text)
{
    // The allocator argument is ignored.
    if (!text || text[0] == 0)
        return nullptr;
    return StringCreateWithCharacters(WideToU32(text, wcslen(text)));
}

bool CToolMac::CFStringToChar(CFStringRef string, char* output, int size)
{
    if (!output || size <= 0)
        return false;
    // The zero fill happens before the null-string check, so a null string still leaves an empty,
    // terminated buffer.
    std::memset(output, 0, static_cast<size_t>(size));
    if (!string)
        return false;
    size_t used = 0;
    // An empty string converts no characters and answers false, even though the buffer is then a
    // valid empty string.
    return StringEncode(string, kCFStringEncodingUTF8, output, static_cast<size_t>(size) - 1, &used) > 0;
}

bool CToolMac::ConvertToEncoding(unsigned int sourceEncoding, unsigned int targetEncoding,
                                 unsigned char const* source, unsigned int sourceCount, unsigned char* output,
                                 unsigned int outputSize, unsigned int* written)
{
    CFStringRef string = StringCreateWithBytes(source, sourceCount, sourceEncoding);
    if (!string)
        return false;
    size_t used = 0;
    // With a null output the encoder is given a limit of 0, whatever outputSize says.
    size_t converted = StringEncode(string, targetEncoding, output, output ? outputSize : 0, &used);
    CFRelease(string);
    if (converted == 0)
        return false;
    // The count written is in bytes (used), while the success test is on converted characters.
    if (written)
        *written = static_cast<unsigned int>(used);
    return true;
}

// ---- System queries -------------------------------------------------------

uint32_t ParseOSVersion(char const* text)
{
    // Example: "12.4" gives 12 << 16 | 4 << 8 = 0x0C0400. For "300.1", 300 is masked to 0x2C,
    // giving 0x2C0100. Parts that are not digits read as 0, so "x.5" gives 0x000500.
    if (!text || !*text)
        return 0;
    uint32_t word = 0;
    const char* part = text;
    for (int shift = 16; shift >= 0 && part; shift -= 8) {
        uint32_t value = static_cast<uint32_t>(strtoul(part, nullptr, 10));
        word |= (value & 0xFF) << shift;
        part = strchr(part, '.');
        if (part)
            ++part;
    }
    return word;
}

uint32_t CFGetOSVersion() { return kReportedOSVersion; }

// Returns 0 when the display's mode cannot be read or its encoding is none of the three known
// ones.
int BitsPerPixelFromDisplayID(unsigned int displayId)
{
    DisplayMode mode;
    if (!CurrentDisplaySystem().CurrentMode(displayId, mode))
        return 0;
    if (mode.pixelEncoding == kPixelEncoding32Bit)
        return 32;
    if (mode.pixelEncoding == kPixelEncoding16Bit)
        return 16;
    if (mode.pixelEncoding == kPixelEncoding8Bit)
        return 8;
    return 0;
}

// ---- Late-bound system functions -------------------------------------------

void CToolMac::InitializeBundleRefList()
{
    // A call while the list exists does nothing. The lock stops two first callers from both
    // opening the libraries.
    std::lock_guard lock(g_bundleMutex);
    if (sBundlesList)
        return;
    sBundlesList = new std::vector<void*>(kBundleCount, nullptr);
    for (int i = 0; i < kBundleCount; ++i) {
        // A null table entry, or a failed dlopen, leaves a null slot, which GetBundleFunctionPtr
        // answers with null.
        if (stBundleRequestTable[i])
            (*sBundlesList)[i] = dlopen(stBundleRequestTable[i], RTLD_NOW | RTLD_LOCAL);
    }
}

void CToolMac::ReleaseBundleRefList()
{
    std::lock_guard lock(g_bundleMutex);
    if (!sBundlesList)
        return;
    // After dlclose, function pointers obtained earlier from GetBundleFunctionPtr may point into
    // unloaded code.
    for (void* handle : *sBundlesList) {
        if (handle)
            dlclose(handle);
    }
    delete sBundlesList;
    sBundlesList = nullptr;
}

void* GetBundleFunctionPtr(int index, char const* name)
{
    std::lock_guard lock(g_bundleMutex);
    // A null name, an index outside the slots, or a missing list all answer null.
    if (!sBundlesList || !name || index < 0 || index >= static_cast<int>(sBundlesList->size()))
        return nullptr;
    void* handle = (*sBundlesList)[static_cast<size_t>(index)];
    return handle ? dlsym(handle, name) : nullptr;
}

void* GetBundleFunctionPtr(int index, CFStringRef name)
{
    if (!name)
        return nullptr;
    // The UTF-8 temporary lives until the end of the full expression, so its c_str stays valid for
    // the lookup.
    return GetBundleFunctionPtr(index, StringToUTF8(name).c_str());
}

// ---- Picture --------------------------------------------------------------

int CToolMac::ConvertBitmapToJPEG(void* output, int& outputSize, void* source, int sourceBitsPerPixel,
                                  int sourceSize, int width, int height, int)
{
    if (!output || !source || width <= 0 || height <= 0 || sourceSize < 0)
        return -1;
    CPictureCompressorJPEGMac compressor;
    compressor.initialize();
    // The compressor picks the depth it needs for this source depth; 0 means it has none, so the
    // call fails.
    const int required = compressor.getRequiredBpp(sourceBitsPerPixel);
    if (required == 0)
        return -1;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Example: 640 × 480 at source 24 and required 32 gives 307,200 pixels, requiredBytes
    // 1,228,800, sourcePixelBytes 3 and at most 921,600 source bytes read. std::abs sizes a
    // negative depth by its magnitude.
    const size_t requiredBytes = pixels * static_cast<size_t>(std::abs(required) / 8);
    const size_t sourcePixelBytes = static_cast<size_t>(std::abs(sourceBitsPerPixel) / 8);
    // The filter converts every whole source pixel it is given: never more
    // than the destination holds.
    const size_t sourceBytes = std::min(static_cast<size_t>(sourceSize), pixels * sourcePixelBytes);
    std::vector<unsigned char> converted;
    // A failed allocation answers -1 instead of letting bad_alloc reach the caller.
    try {
        converted.assign(requiredBytes, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (CColorFilter::DoFilter(converted.data(), source, sourceBytes, required, sourceBitsPerPixel) != 0)
        return -1;
    // Callers give an output of width × height pixels of the source depth.
    compressor.setOutputCapacity(pixels * sourcePixelBytes);
    int result = compressor.compress(static_cast<unsigned char*>(output), converted.data(), width, height, required);
    // outputSize receives compress's return even when that is 0 or negative.
    outputSize = result;
    return result > 0 ? 0 : -1;
}

// ---- Helper tool and files --------------------------------------------------

CFDataRef CToolMac::LanchApp(char const* path, char const** argv, CFDataRef input)
{
    if (!path)
        return nullptr;
    // The tool's argv[0] is the path itself, whatever the caller's argv[0] holds.
    std::vector<char*> arguments{const_cast<char*>(path)};
    // Runs only when argv and argv[0] are non-null, and reads up to argv's null terminator. For
    // example, {"x", "-a", null} becomes {path, "-a", null}.
    for (int i = 1; argv && argv[0] && argv[i]; ++i)
        arguments.push_back(const_cast<char*>(argv[i]));
    arguments.push_back(nullptr);

    int toTool[2] = {-1, -1};
    int fromTool[2] = {-1, -1};
    // O_CLOEXEC keeps the tool from inheriting the parent's pipe ends. The dup2 file actions give
    // it non-close-on-exec copies as its standard input and output.
    if (pipe2(toTool, O_CLOEXEC) != 0)
        return nullptr;
    if (pipe2(fromTool, O_CLOEXEC) != 0) {
        close(toTool[0]);
        close(toTool[1]);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toTool[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromTool[1], STDOUT_FILENO);
    pid_t child = -1;
    int spawned = posix_spawn(&child, path, &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the tool's ends straight away. Otherwise this process would still hold a
    // write end of the output pipe, and the reader would never see end of file.
    close(toTool[0]);
    close(fromTool[1]);
    if (spawned != 0) {
        close(toTool[1]);
        close(fromTool[0]);
        return nullptr;
    }

    // Input is fed and output drained at the same time, so a tool that
    // writes before it has read everything cannot block on a full pipe.
    std::string inputBytes;
    if (input)
        inputBytes.assign(reinterpret_cast<const char*>(DataBytes(input)), DataLength(input));
    std::thread writer(WriteAll, toTool[1], reinterpret_cast<const uint8_t*>(inputBytes.data()), inputBytes.size());
    std::string outputBytes;
    std::thread reader(ReadAll, fromTool[0], std::ref(outputBytes));

    int status = 0;
    bool ended = false;
    int polls = 0;
    // Polls up to kLaunchPollRounds times, kLaunchPollIntervalMs apart, without blocking. A tool
    // still running after the last poll keeps running and is reaped by the blocking waitpid below.
    while (polls < kLaunchPollRounds) {
        ++polls;
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        Sleep(kLaunchPollIntervalMs);
    }
    // Example: a tool that ended on the third poll logs 3; one that never ended within the polls
    // logs kLaunchPollRounds + 1, that is 31.
    const int waitCount = ended ? polls : kLaunchPollRounds + 1;
    g_pPrjSearchLog->outW(L"tool wait=%d\n", waitCount);

    // Reading to the end waits for the tool to close its output.
    reader.join();
    writer.join();
    if (!ended)
        waitpid(child, &status, 0);
    return DataCreate(outputBytes.data(), outputBytes.size());
}

void CToolMac::WriteToFile(unsigned char* bytes, int count, wchar_t* path)
{
    // The path is converted into 1024 bytes. A conversion failure, including a path cut to fit,
    // returns without writing anything.
    char narrow[1024] = {};
    if (!path || count < 0 || (!bytes && count > 0) || !WideCharToMultiByte(path, narrow, sizeof narrow))
        return;
    std::string target(narrow);
    // The temporary file sits beside the target, so the rename stays on one file system and
    // replaces the target in one step.
    std::string temporary = target + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return;
    // mkstemp makes the file private; the result gets the usual mode.
    fchmod(fd, 0666 & ~CurrentUmask());
    bool ok = true;
    size_t left = static_cast<size_t>(count);
    const unsigned char* data = bytes;
    while (left > 0 && ok) {
        ssize_t written = write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that returns 0 counts as a failure, which ends the loop instead of spinning.
        ok = written > 0;
        if (ok) {
            data += written;
            left -= static_cast<size_t>(written);
        }
    }
    // The data is flushed to storage before the rename makes it visible under the target name.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    // On any failure the temporary file is removed and an existing target is left as it was.
    if (!ok || rename(temporary.c_str(), target.c_str()) != 0)
        unlink(temporary.c_str());
}

void CToolMac::GetUniqName(wchar_t* output, int maxChars)
{
    CopyToWideBuffer(LocalTimeText("%04d%02d%02d%02d%02d%02d_%03d"), output, maxChars);
}

void CToolMac::GetSavePathName(wchar_t* output, int maxChars)
{
    CopyToWideBuffer(DesktopFolder() + "/RWD_LOG", output, maxChars);
}

// Accepts its arguments and produces no output.
void CTool::PerformanceLogDetail(wchar_t const*, ...) {}
