/*
 * Formats printf-style messages, narrow or wide, into UTF-8 text capped at 1 << 20 characters,
 * prefixes a local timestamp and writes each line to the channel's open files. Only the
 * constructors open files, truncating them, so a channel with neither file returns from outA and
 * outW before formatting anything. WriteLine reads the clock and does every write under the
 * channel's mutex, flushing after each line. The fifteen channels live in storage whose destructor
 * never runs, each exported both as a CLogManagerMac reference and as a CLogManager pointer.
 */
#include "Engine/Mac/CommonMac_Foundation/CLogManagerMac.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdlib>
#include <cwchar>
#include <locale.h>
#include <new>
#include <sys/stat.h>
#include <time.h>
#include <vector>

#include "Platform/Bundle/Bundle.h"
#include "Platform/Paths/Paths.h"
#include "Platform/StringObject/StringObject.h"

namespace {

constexpr char kVerboseKey[] = "VERBOSE";
constexpr char kLogFolder[] = "/Library/Logs";
constexpr char kDesktopLogFolder[] = "RWD_LOG";
constexpr char kLineSeparator[] = ",   ";
// Longest message kept; longer ones are cut there.
constexpr size_t kMaxMessageChars = 1 << 20;

// Wide text as UTF-8; what is not a character becomes U+FFFD.
std::string ToUtf8(const wchar_t* text, size_t length)
{
    std::string out;
    // One byte per character is a lower bound: ASCII fills it exactly, while other characters take
    // two to four bytes.
    out.reserve(length);
    char buffer[4];
    for (size_t i = 0; i < length; ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if (!lumora::platform::IsValidCodePoint(c))
            c = 0xFFFD;
        out.append(buffer, lumora::platform::Utf8Encode(c, buffer));
    }
    return out;
}

std::string ToUtf8(const wchar_t* text) { return text ? ToUtf8(text, wcslen(text)) : std::string(); }

// Wide formatting reads narrow %s arguments as multibyte text: use UTF-8 for
// that, without touching the process's own locale.
class Utf8FormattingLocale {
public:
    Utf8FormattingLocale()
    {
        // Built once per process and shared by every call; if it cannot be made, formatting runs
        // under whatever locale the thread already has.
        static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        // When the locale exists, m_previous keeps the thread's earlier one for the destructor;
        // otherwise it stays 0 and nothing is restored.
        if (utf8)
            m_previous = uselocale(utf8);
    }
    ~Utf8FormattingLocale()
    {
        // uselocale changes only the calling thread, so putting back its earlier value leaves
        // other threads untouched.
        if (m_previous)
            uselocale(m_previous);
    }

private:
    locale_t m_previous = static_cast<locale_t>(0);
};

std::string FormatWide(const wchar_t* format, va_list arguments)
{
    if (!format)
        return {};
    Utf8FormattingLocale locale;
    std::vector<wchar_t> buffer(256);
    for (;;) {
        va_list copy;
        va_copy(copy, arguments);
        // Unlike vsnprintf, vswprintf gives only -1 when the text does not fit, so the size is
        // found by retrying, each time from a fresh copy of the arguments.
        int written = vswprintf(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (written >= 0)
            return ToUtf8(buffer.data(), static_cast<size_t>(written));
        // -1: too small, or a conversion error; grow up to the limit, then
        // keep what was formatted.
        if (buffer.size() >= kMaxMessageChars) {
            buffer.back() = 0;
            return ToUtf8(buffer.data());
        }
        // The buffer grows 256, 1024, 4096 … up to 1048576 wide characters, so at most seven
        // attempts run before the cap above ends the loop.
        buffer.assign(buffer.size() * 4, 0);
    }
}

std::string FormatNarrow(const char* format, va_list arguments)
{
    if (!format)
        return {};
    va_list copy;
    va_copy(copy, arguments);
    // A null buffer with size 0 only measures: the result is the length the full text would need.
    int needed = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // An empty text or a format error still reaches WriteLine, giving a line with only the
    // timestamp and separator.
    if (needed <= 0)
        return {};
    size_t size = std::min(static_cast<size_t>(needed), kMaxMessageChars);
    std::string out(size + 1, '\0');
    // The caller's own va_list is consumed here, once, because the measuring pass used a copy. The
    // extra char holds the terminator, and output past size is cut, so for 2000000 needed
    // characters the message keeps the first 1048576.
    vsnprintf(out.data(), out.size(), format, arguments);
    out.resize(size);
    return out;
}

bool IsDirectory(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates a folder and its missing parents (owner-only for new ones).
void MakeFolders(const std::string& path)
{
    // Starting the search at 1 skips the root slash, so for "/a/b/c" the parts made are "/a",
    // "/a/b" and, at npos, "/a/b/c". The first failure other than EEXIST stops the walk, and
    // existing folders keep their permissions.
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return;
        if (slash == std::string::npos)
            return;
    }
}

// Mode w creates the file or empties an existing one, so each run starts every log afresh.
FILE* OpenTruncated(const std::string& path)
{
    // "e": the descriptor is not inherited by tools the engine starts.
    return fopen(path.c_str(), "we");
}

} // namespace

CLogManagerMac::CLogManagerMac(wchar_t const* channelName) { OpenFiles(channelName, nullptr); }

CLogManagerMac::CLogManagerMac(wchar_t const* channelName, wchar_t const* desktopFileName)
{
    OpenFiles(channelName, desktopFileName);
}

CLogManagerMac::~CLogManagerMac()
{
    // Held while closing, so a WriteLine on another thread never writes to a closed file.
    pthread_mutex_lock(&m_lineMutex);
    for (FILE** file : {&m_pLogFile, &m_pDesktopFile}) {
        if (*file) {
            fflush(*file);
            fclose(*file);
            *file = nullptr;
        }
    }
    pthread_mutex_unlock(&m_lineMutex);
}

bool CLogManagerMac::IsVerbose()
{
    if (getenv(kVerboseKey))
        return true;
    return lumora::platform::InfoPlistValue(kVerboseKey).has_value();
}

void CLogManagerMac::OpenFiles(wchar_t const* channelName, wchar_t const* desktopFileName)
{
    // The channel file needs both a name and verbose logging; the desktop file below depends on
    // neither.
    if (channelName && IsVerbose()) {
        // The user's log folder exists on every account of the original
        // platform; here it is made on first use.
        std::string folder = lumora::platform::HomeFolder() + kLogFolder;
        MakeFolders(folder);
        // For L"CORVANE_TRV300_FWLOG" this is the home folder followed by
        // "/Library/Logs/CORVANE_TRV300_FWLOG.log".
        m_pLogFile = OpenTruncated(folder + "/" + ToUtf8(channelName) + ".log");
    }
    if (desktopFileName) {
        std::string folder = lumora::platform::DesktopFolder() + "/" + kDesktopLogFolder;
        if (IsDirectory(folder))
            m_pDesktopFile = OpenTruncated(folder + "/" + ToUtf8(desktopFileName));
    }
}

std::string CLogManagerMac::FormatTimeStamp(long long secondsSinceEpoch, int milliseconds)
{
    time_t seconds = static_cast<time_t>(secondsSinceEpoch);
    struct tm local {};
    localtime_r(&seconds, &local);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d,%03d", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, milliseconds);
    return text;
}

void CLogManagerMac::WriteLine(const std::string& message)
{
    // The clock is read under the lock, so lines in each file appear in timestamp order even
    // across threads.
    pthread_mutex_lock(&m_lineMutex);
    if (m_pLogFile || m_pDesktopFile) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::string line = FormatTimeStamp(now.tv_sec, static_cast<int>(now.tv_nsec / 1000000));
        line += kLineSeparator;
        line += message;
        line += '\n';
        for (FILE* file : {m_pLogFile, m_pDesktopFile}) {
            if (file) {
                fwrite(line.data(), 1, line.size(), file);
                // Flushed per line, so nothing waits in a stdio buffer at a crash or at exit.
                fflush(file);
            }
        }
    }
    pthread_mutex_unlock(&m_lineMutex);
}

void CLogManagerMac::outA(char const* format, ...)
{
    if (!m_pLogFile && !m_pDesktopFile)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::string message = FormatNarrow(format, arguments);
    va_end(arguments);
    WriteLine(message);
}

void CLogManagerMac::outW(wchar_t const* format, ...)
{
    if (!m_pLogFile && !m_pDesktopFile)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::string message = FormatWide(format, arguments);
    va_end(arguments);
    WriteLine(message);
}

void CLogManagerMac::Dump(void*, int) {}

void DummyOut(wchar_t const*, ...) {}
void DummyOutA(char const*, ...) {}

// The fifteen channels, built in this order when the library loads. They are
// never destroyed: engine code may still log from its own exit-time
// destructors, and every line is already flushed.
namespace {
// The union's empty destructor means the member's destructor is never called; the constructor
// builds the member in place from the given arguments.
template <class T>
union Immortal {
    template <class... A>
    explicit Immortal(A... arguments) : object(arguments...) {}
    ~Immortal() {}
    T object;
};
} // namespace

// Each use makes the storage and two exported names for one object; the objects in this file are
// built in the order of the uses below.
#define LUMORA_LOG_CHANNEL(pointer, objectName, ...)                  \
    static Immortal<CLogManagerMac> objectName##Storage(__VA_ARGS__); \
    LUMORA_EXPORT CLogManagerMac& objectName = objectName##Storage.object; \
    LUMORA_EXPORT CLogManager* pointer = &objectName##Storage.object

LUMORA_LOG_CHANNEL(g_pFWLog, g_FWLogMac, L"CORVANE_TRV300_FWLOG");
LUMORA_LOG_CHANNEL(g_pESSIDLog, g_ESSIDLogMac, L"CORVANE_TRV300_ESSIDLOG");
LUMORA_LOG_CHANNEL(g_pPrjSearchLog, g_PrjSearchLogMac, L"CORVANE_TRV300_PRJ_SEARCH_LOG");
// Only this channel and the project-control one also write into the desktop folder, under the
// given file name.
LUMORA_LOG_CHANNEL(g_pSearchThreadLog, g_SearchThreadLogMac, L"CORVANE_TRV300_SEARCH_THREAD_LOG",
                   L"SEARCH_THREAD_LOG.txt");
LUMORA_LOG_CHANNEL(g_pDispCaptureLog, g_CaptureLogMac, L"CORVANE_TRV300_DISPLAY_CAPTURE_LOG");
LUMORA_LOG_CHANNEL(g_pPrjControllerLog, g_PrjControllerLogMac, L"CORVANE_TRV300_PRJCONTROL_LOG",
                   L"PRJCONTROL_LOG.txt");
LUMORA_LOG_CHANNEL(g_pUILog, g_pUILogMac, L"CORVANE_TRV300_UI_LOG");
LUMORA_LOG_CHANNEL(g_pAudioLog, g_pAudioLogMac, L"CORVANE_TRV300_AUDIO_LOG");
LUMORA_LOG_CHANNEL(g_pAudioPLog, g_pAudioPLogMac, L"CORVANE_TRV300_AUDIOP_LOG");
LUMORA_LOG_CHANNEL(g_pPerformanceLog, g_pPerformanceLogMac, L"CORVANE_TRV300_PERFORMANCE_LOG");
LUMORA_LOG_CHANNEL(g_pPerformanceSendLog, g_pPerformanceSendLogMac, L"CORVANE_TRV300_PERFORMANCE_SEND_LOG");
LUMORA_LOG_CHANNEL(g_pAudioPerformanceLog, g_pAudioPerformanceLogMac, L"CORVANE_TRV300_AUDIOPERFORMANCE_LOG");
LUMORA_LOG_CHANNEL(g_pMovieSendingLog, g_pMovieSendingLogMac, L"CORVANE_TRV300_MOVIESENDING_LOG");
LUMORA_LOG_CHANNEL(g_pUDServiceLog, g_pUDServiceLogMac, L"CORVANE_TRV300_UD_SERVICE_LOG");
LUMORA_LOG_CHANNEL(g_pUDDeviceLog, g_pUDDeviceLogMac, L"CORVANE_TRV300_UD_DEVICE_LOG");

#undef LUMORA_LOG_CHANNEL
