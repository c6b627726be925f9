// The engine's soak run against a hostile projector: sessions one after
// another through the engine's plain C functions, each against a projector
// (tests/peers/hostile_projector.py) that misbehaves in one way drawn from
// the session's seed, with the keep-alive and reply time-outs shortened
// through the engine's performance settings. Started by e2e_harness.py
// inside the PC namespace with the hostile peer as the projector's session
// side:
//
//   e2e_harness.py --session-peer hostile_projector.py -- engine_soak [options]
//
// Options:
//   --budget SECONDS   start sessions for this long (default 220; 0: no limit)
//   --sessions N       at most N sessions (default: no limit)
//   --seed N           the first session's seed (default: drawn and printed);
//                      every later seed follows from the one before it, so a
//                      failing session replays with --seed <its seed> --sessions 1
//   --timeout MS       the keep-alive and reply time-outs (default 2000)
//   --report FILE      the figures as a markdown table
//
// Checks of every session: the process does not crash; the session ends
// with exactly one end report (the connect-close notice) and nothing after
// it; it ends no later than 5 s after its time-out (or after the driver's
// own disconnect, for a session that stayed healthy despite the
// misbehaviour); the next connect is taken. After the sessions an ordinary
// session brings pictures to the projector. Leaks are LeakSanitizer's, at
// exit. Exit status 0 when every check held, 1 otherwise.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cstdarg>
#include <cwchar>
#include <deque>

#include "Engine/common/CLogManager.h"
#include "Engine/common/EngineExports.h"
#include "Engine/common/EngineRecords.h"
#include "Engine/common/NetworkManagerConstants.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr int kEventConnectSuccess = 1;
constexpr int kEventConnectFailed = 2;
constexpr int kEventConnectClose = 3;
constexpr int kEventAllThreadsEnded = 14;
constexpr int kNetworkEnvInit = 1;
// How long after its time-out a session may still be running.
constexpr double kOvershootLimit = 5.0;
// A session that stayed healthy is ended by the driver after this long.
constexpr double kHealthyHold = 1.5;
// The engine's own wait for a projector to let go of a session the computer
// leaves (its disconnect time-out, not a setting).
constexpr double kDisconnectTimeout = 5.0;
// The engine's keep-alive interval (not a setting). Its supervision of a
// started session arms with what the projector sends or with the first
// keep-alive sent: a projector that falls silent or ends its control
// connection right after the start is noticed at that first keep-alive.
constexpr double kKeepAliveInterval = 15.0;
// Quiet time after an end report in which a second one would show.
constexpr double kSettle = 0.5;
constexpr double kLongWait = 90.0;

void Say(const std::string& text)
{
    std::printf("soak: %s\n", text.c_str());
    std::fflush(stdout);
}

double Since(Clock::time_point start) { return Seconds(Clock::now() - start).count(); }

// ---------------------------------------------------------------- options

struct Options {
    double budget = 220;
    long sessions = -1;
    std::optional<uint64_t> seed;
    int timeoutMs = 2000;
    std::string report;
};

bool ParseOptions(int argc, char** argv, Options* options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (name == "--budget")
            options->budget = std::stod(value);
        else if (name == "--sessions")
            options->sessions = std::stol(value);
        else if (name == "--seed")
            options->seed = std::stoull(value);
        else if (name == "--timeout")
            options->timeoutMs = std::stoi(value);
        else if (name == "--report")
            options->report = value;
        else
            return false;
    }
    return true;
}

// The seed after `seed` (splitmix64, kept to 32 bits so it reads easily).
uint64_t NextSeed(uint64_t seed)
{
    uint64_t z = seed + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return (z ^ (z >> 31)) & 0xFFFFFFFFull;
}

// ---------------------------------------------------------------- the engine's own log

// The engine's controller log channel, kept in memory for the session at
// hand: a failing session prints what the engine said about it.
class SessionLog : public CLogManager {
public:
    static constexpr size_t kLines = 4000;

    void outA(char const* format, ...) override
    {
        char text[2048];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        Keep(text);
    }
    void outW(wchar_t const* format, ...) override
    {
        wchar_t text[2048];
        va_list arguments;
        va_start(arguments, format);
        const int written = std::vswprintf(text, sizeof text / sizeof text[0], format, arguments);
        va_end(arguments);
        if (written < 0)
            text[sizeof text / sizeof text[0] - 1] = L'\0';
        std::string narrow;
        for (const wchar_t* c = text; *c; ++c)
            narrow += *c < 128 ? static_cast<char>(*c) : '?';
        Keep(narrow);
    }
    void Dump(void*, int) override {}

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }
    void Print()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& line : m_lines)
            std::printf("  engine: %s\n", line.c_str());
        std::fflush(stdout);
    }

private:
    void Keep(const std::string& line)
    {
        const double at = Seconds(Clock::now().time_since_epoch()).count();
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%.3f ", at);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(stamp + line);
        if (m_lines.size() > kLines)
            m_lines.pop_front();
    }

    std::mutex m_mutex;
    std::deque<std::string> m_lines;
};

// ---------------------------------------------------------------- the engine's notices

struct Notice {
    int event;
    int code;
    Clock::time_point at;
};

// The status notices the engine posts, from its threads.
class NoticeLog {
public:
    void Add(int event, int code)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notices.push_back({event, code, Clock::now()});
        m_changed.notify_all();
    }
    std::vector<Notice> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Notice> out;
        out.swap(m_notices);
        return out;
    }
    std::vector<Notice> Snapshot()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_notices;
    }
    // Waits until `done` holds for the notices or the deadline passes.
    bool WaitFor(const std::function<bool(const std::vector<Notice>&)>& done, Clock::time_point deadline)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_until(lock, deadline, [&] { return done(m_notices); });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Notice> m_notices;
};

int CountOf(const std::vector<Notice>& notices, int event)
{
    return static_cast<int>(std::count_if(notices.begin(), notices.end(), [&](const Notice& n) { return n.event == event; }));
}

const Notice* FirstOf(const std::vector<Notice>& notices, int event)
{
    for (const Notice& notice : notices)
        if (notice.event == event)
            return &notice;
    return nullptr;
}

std::string Describe(const std::vector<Notice>& notices, Clock::time_point start)
{
    std::ostringstream out;
    for (const Notice& notice : notices)
        out << " [" << notice.event << " code " << notice.code << " at " << Seconds(notice.at - start).count() << " s]";
    return notices.empty() ? std::string(" none") : out.str();
}

// ---------------------------------------------------------------- the projector peer

// The hostile peer's command pipe and report file (e2e_harness.py makes both).
class PeerChannel {
public:
    explicit PeerChannel(const std::string& folder) : m_logPath(folder + "/session.log")
    {
        m_input = ::open((folder + "/session.in").c_str(), O_WRONLY | O_CLOEXEC);
    }
    ~PeerChannel()
    {
        if (m_input >= 0)
            ::close(m_input);
    }
    PeerChannel(const PeerChannel&) = delete;
    PeerChannel& operator=(const PeerChannel&) = delete;

    bool Ready() const { return m_input >= 0; }

    bool Send(const std::string& line)
    {
        const std::string text = line + "\n";
        return ::write(m_input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The next report line (after those already read) that starts with
    // `prefix`, or nothing by the deadline.
    std::optional<std::string> WaitLine(const std::string& prefix, Clock::time_point deadline)
    {
        for (;;) {
            while (auto line = NextLine()) {
                if (line->rfind(prefix, 0) == 0)
                    return line;
            }
            if (Clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    std::optional<std::string> NextLine()
    {
        std::ifstream file(m_logPath, std::ios::binary);
        if (!file)
            return std::nullopt;
        file.seekg(static_cast<std::streamoff>(m_offset));
        std::string line;
        if (!std::getline(file, line) || file.eof())
            return std::nullopt; // no whole line yet
        m_offset += line.size() + 1;
        return line;
    }

    std::string m_logPath;
    int m_input = -1;
    size_t m_offset = 0;
};

// ---------------------------------------------------------------- the engine

struct Found {
    int id;
    std::wstring name;
};

class SoakEngine {
public:
    SoakEngine() : m_engine(Engine_CreateIEngineInst()) {}
    ~SoakEngine() { End(); }
    SoakEngine(const SoakEngine&) = delete;
    SoakEngine& operator=(const SoakEngine&) = delete;

    NoticeLog& Notices() { return m_notices; }

    bool Initialize(const std::string& settingsFolder)
    {
        if (!m_engine)
            return false;
        m_info = std::make_unique<_ENGINE_INITINFO>();
        std::memset(m_info.get(), 0, sizeof(_ENGINE_INITINFO));
        m_info->nSize = _ENGINE_INITINFO::kSize;
        m_info->nApplicationType = 3;
        m_info->nConnectKind = 5;
        m_info->bFindModeFlag = 1;
        Copy(std::wstring(settingsFolder.begin(), settingsFolder.end()), m_info->szSettingPath, kEnginePathLength);
        Copy(L"en", m_info->wszLocale, kEnginePathLength);
        std::memcpy(m_info->szClientIdentifier, "TQLS100", 8);
        m_info->pfnCallback = &SoakEngine::OnStatus;
        m_info->pCallbackUser = this;
        if (Engine_Initialize(m_engine, m_info.get()) != 0 ||
            Engine_SetTRVNetworkEnv(m_engine, kNetworkEnvInit, -1) != 0)
            return false;
        // Encrypted sessions: with a projector that offers counter mode,
        // every session exchanges its keys (287, 288) before it starts.
        TRVENGINE_PARAMINFO_COMMONDATA encrypted{sizeof(TRVENGINE_PARAMINFO_COMMONDATA), PARAM_ENCRYPTEDCOMMUNICATION,
                                                 -1, 1};
        return Engine_SetParametersInfo(m_engine, PARAM_ENCRYPTEDCOMMUNICATION, &encrypted, sizeof encrypted) == 0;
    }

    std::optional<int> Search(const std::wstring& name)
    {
        if (Engine_StartSearchProjector(m_engine, false, 0, &SoakEngine::OnSearch, this) != 0)
            return std::nullopt;
        std::unique_lock<std::mutex> lock(m_searchMutex);
        m_searchChanged.wait_for(lock, std::chrono::seconds(static_cast<int>(kLongWait)), [&] { return m_searchEnded; });
        for (const Found& found : m_found)
            if (found.name == name)
                return found.id;
        return std::nullopt;
    }

    int Connect(int projectorId)
    {
        m_list = std::make_unique<_TRVENGINE_CONNECTPROJLIST>();
        std::memset(m_list.get(), 0, sizeof(_TRVENGINE_CONNECTPROJLIST));
        m_list->nSize = sizeof(_TRVENGINE_CONNECTPROJLIST);
        m_list->nApplicationKind = 3;
        m_list->nCount = 1;
        m_list->Entries[0].nSize = sizeof(_TRVENGINE_CONNECTPROJ_ENTRY);
        m_list->Entries[0].nProjectorID = projectorId;
        m_list->Entries[0].nDisplayID = -1;
        _TRVENGINE_CONNECTPROJLIST_EX ex{};
        ex.nSize = sizeof ex;
        ex.pConnectList = m_list.get();
        wchar_t user[] = L"Soak";
        return Engine_ConnectProjectorEx(m_engine, &ex, user);
    }

    int Disconnect() { return Engine_DisConnectProjector(m_engine, nullptr, 0); }

    void End()
    {
        if (!m_engine)
            return;
        Engine_Destroy(m_engine);
        Engine_DeleteIEngineInst(m_engine);
        m_engine = nullptr;
    }

private:
    static void Copy(const std::wstring& text, wchar_t* out, size_t capacity)
    {
        const size_t length = std::min(text.size(), capacity - 1);
        std::wmemcpy(out, text.data(), length);
        out[length] = L'\0';
    }

    static int OnStatus(int event, void* data, int size, void* user)
    {
        int code = 0;
        if (data && size >= 16)
            std::memcpy(&code, static_cast<const unsigned char*>(data) + 12, sizeof code);
        static_cast<SoakEngine*>(user)->m_notices.Add(event, code);
        return 0;
    }

    static int OnSearch(int event, void* data, void* user)
    {
        auto* self = static_cast<SoakEngine*>(user);
        std::lock_guard<std::mutex> lock(self->m_searchMutex);
        if (event == SEARCH_EVENT_FOUND && data) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            int id = 0;
            std::memcpy(&id, bytes + 4, sizeof id);
            wchar_t name[64];
            std::memcpy(name, bytes + 8, sizeof name);
            name[63] = L'\0';
            self->m_found.push_back({id, name});
        } else if (event == SEARCH_EVENT_END) {
            self->m_searchEnded = true;
            self->m_searchChanged.notify_all();
        }
        return 0;
    }

    IEngine* m_engine;
    NoticeLog m_notices;
    std::unique_ptr<_ENGINE_INITINFO> m_info;
    std::unique_ptr<_TRVENGINE_CONNECTPROJLIST> m_list;
    std::mutex m_searchMutex;
    std::condition_variable m_searchChanged;
    bool m_searchEnded = false;
    std::vector<Found> m_found;
};

// ---------------------------------------------------------------- figures

struct KindFigures {
    long sessions = 0;
    long endedByEngine = 0;
    long endedByDriver = 0;
    std::map<int, long> endCodes; // the end report's code
};

class Figures {
public:
    void Add(const std::string& kind, bool byEngine, int code, double overshoot)
    {
        KindFigures& figures = m_kinds[kind];
        ++figures.sessions;
        ++(byEngine ? figures.endedByEngine : figures.endedByDriver);
        ++figures.endCodes[code];
        m_overshoots.push_back(std::max(0.0, overshoot));
    }
    long Sessions() const { return static_cast<long>(m_overshoots.size()); }
    void AddRepeatedAllEnded() { ++m_repeatedAllEnded; }
    double OvershootMax() const
    {
        return m_overshoots.empty() ? 0 : *std::max_element(m_overshoots.begin(), m_overshoots.end());
    }
    double OvershootP99() const
    {
        if (m_overshoots.empty())
            return 0;
        std::vector<double> sorted = m_overshoots;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(sorted.size())))];
    }

    std::string Markdown(double wallSeconds, long peakRssKb, const Options& options, uint64_t firstSeed,
                         bool passed) const
    {
        std::ostringstream out;
        out << "| figure | value |\n|---|---|\n";
        out << "| sessions | " << Sessions() << " |\n";
        out << "| first seed | " << firstSeed << " |\n";
        out << "| keep-alive and reply time-out | " << options.timeoutMs << " ms |\n";
        out << "| time-out overshoot, max | " << Format(OvershootMax()) << " s |\n";
        out << "| time-out overshoot, p99 | " << Format(OvershootP99()) << " s |\n";
        out << "| wall time | " << Format(wallSeconds) << " s |\n";
        out << "| peak RSS of the engine's process | " << peakRssKb / 1024 << " MiB |\n";
        out << "| sessions with more than one all-ended notice | " << m_repeatedAllEnded << " |\n";
        out << "| result | " << (passed ? "every check held" : "FAILED") << " |\n\n";
        out << "| misbehaviour | sessions | ended by the engine | ended by the driver | end codes (code: count) |\n";
        out << "|---|---|---|---|---|\n";
        for (const auto& [kind, figures] : m_kinds) {
            out << "| " << kind << " | " << figures.sessions << " | " << figures.endedByEngine << " | "
                << figures.endedByDriver << " | ";
            bool first = true;
            for (const auto& [code, count] : figures.endCodes) {
                out << (first ? "" : ", ") << code << ": " << count;
                first = false;
            }
            out << " |\n";
        }
        return out.str();
    }

private:
    static std::string Format(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", value);
        return text;
    }

    std::map<std::string, KindFigures> m_kinds;
    std::vector<double> m_overshoots;
    long m_repeatedAllEnded = 0;
};

// ---------------------------------------------------------------- sessions

// Misbehaviours after which the projector is silent or gone: the engine
// must end the session itself, by its time-outs.
bool EngineMustEnd(const std::string& kind)
{
    return kind == "never_sent" || kind == "stall" || kind == "keepalive_stops" || kind.rfind("cut_", 0) == 0;
}

struct SessionResult {
    bool ok = true;
    std::string why;
};

class SessionRunner {
public:
    SessionRunner(SoakEngine& engine, PeerChannel& peer, int projectorId, const Options& options, Figures& figures)
        : m_engine(engine), m_peer(peer), m_projectorId(projectorId), m_options(options), m_figures(figures)
    {
    }

    SessionResult RunHostile(uint64_t seed)
    {
        if (!m_peer.Send("session " + PeerName() + " " + std::to_string(seed)))
            return Fail("the peer's command pipe took no command");
        const std::string prefix = "HOSTILE " + PeerName() + " seed=" + std::to_string(seed) + " ";
        const auto line = m_peer.WaitLine(prefix, Clock::now() + std::chrono::seconds(30));
        if (!line)
            return Fail("the peer did not take the seed");
        const size_t at = line->find("kind=");
        const std::string kind = line->substr(at + 5, line->find(' ', at) - at - 5);
        m_kind = kind;
        return RunSession(kind);
    }

    SessionResult RunOrdinary()
    {
        if (!m_peer.Send("behave " + PeerName()) ||
            !m_peer.WaitLine("HOSTILE " + PeerName() + " seed=- kind=normal", Clock::now() + std::chrono::seconds(30)))
            return Fail("the peer did not take the ordinary session");
        m_kind = "normal";
        auto& notices = m_engine.Notices();
        if (auto late = notices.Take(); !late.empty())
            return Fail("notices between sessions:" + Describe(late, Clock::now()));
        const Clock::time_point start = Clock::now();
        if (const int connected = ConnectTaken(); connected != 0)
            return Fail("the connect was refused with " + std::to_string(connected));
        if (!notices.WaitFor([](const std::vector<Notice>& n) { return CountOf(n, kEventConnectSuccess) > 0 ||
                                                                          CountOf(n, kEventConnectClose) > 0; },
                             Clock::now() + std::chrono::seconds(static_cast<int>(kLongWait))) ||
            CountOf(notices.Snapshot(), kEventConnectSuccess) == 0)
            return Fail("no connect success:" + Describe(notices.Snapshot(), start));
        // Pictures reach the projector: its picture channel (0) grows past
        // the identifier.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(static_cast<int>(kLongWait));
        bool pictures = false;
        while (!pictures && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            m_peer.Send("pcon " + PeerName());
            for (;;) {
                const auto report = m_peer.WaitLine("PCON", Clock::now() + std::chrono::seconds(30));
                if (!report || report->rfind("PCON-END", 0) == 0)
                    break;
                std::istringstream words(*report);
                std::string tag, name;
                int channel = -1;
                long bytes = 0;
                words >> tag >> name >> channel >> bytes;
                if (tag == "PCON" && channel == 0 && bytes > 36)
                    pictures = true;
            }
        }
        if (!pictures)
            return Fail("no pictures reached the projector in the ordinary session");
        Say("ordinary session: pictures reached the projector");
        const Clock::time_point disconnectAt = Clock::now();
        m_engine.Disconnect();
        return CheckEnd(start, disconnectAt + Allowance(kDisconnectTimeout), Clock::time_point{}, disconnectAt, false);
    }

    const std::string& Kind() const { return m_kind; }

private:
    std::string PeerName() const
    {
        const char* name = std::getenv("LUMORA_E2E_PEER_NAME");
        return name ? name : "E2E-PJ";
    }

    SessionResult Fail(const std::string& why) { return {false, why}; }
    static Clock::duration Allowance(double seconds)
    {
        return std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
    }

    // The connect call, repeated while the engine is still ending the last
    // session's threads (it answers that it is busy); the code of the last try.
    int ConnectTaken()
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        int result = m_engine.Connect(m_projectorId);
        while (result != 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            result = m_engine.Connect(m_projectorId);
        }
        return result;
    }

    SessionResult RunSession(const std::string& kind)
    {
        auto& notices = m_engine.Notices();
        if (auto late = notices.Take(); !late.empty())
            return Fail("notices after the last session's end:" + Describe(late, Clock::now()));
        const double timeout = m_options.timeoutMs / 1000.0;
        const Clock::time_point start = Clock::now();
        if (const int connected = ConnectTaken(); connected != 0)
            return Fail("the connect was refused with " + std::to_string(connected));

        const bool mustEnd = EngineMustEnd(kind);
        for (;;) {
            const std::vector<Notice> now = notices.Snapshot();
            const Notice* success = FirstOf(now, kEventConnectSuccess);
            const Notice* failed = FirstOf(now, kEventConnectFailed);
            const Notice* closed = FirstOf(now, kEventConnectClose);
            // The time-out runs from the connect, or from the session's
            // start when the misbehaviour comes after it.
            const Clock::time_point reference = success ? success->at : start;
            // A projector silent or gone right after the start is noticed by
            // the keep-alive only (see kKeepAliveInterval).
            const bool silentAfterStart = success && mustEnd;
            const Clock::time_point due =
                reference + Allowance(silentAfterStart ? kKeepAliveInterval + timeout : timeout);
            if (failed || closed) {
                // The engine ended the session: as the application does, the
                // driver then closes its side.
                const Notice* first = failed && (!closed || failed->at < closed->at) ? failed : closed;
                const Clock::time_point endAt = first->at;
                const Clock::time_point disconnectAt = Clock::now();
                m_engine.Disconnect();
                return CheckEnd(start, due, endAt, disconnectAt, true);
            }
            if (!mustEnd && success &&
                Clock::now() > success->at + std::chrono::duration_cast<Clock::duration>(Seconds(kHealthyHold))) {
                // A tolerated misbehaviour left a healthy session: ended here.
                const Clock::time_point disconnectAt = Clock::now();
                m_engine.Disconnect();
                return CheckEnd(start, disconnectAt + Allowance(kDisconnectTimeout), Clock::time_point{}, disconnectAt,
                                false);
            }
            if (Clock::now() > due + std::chrono::duration_cast<Clock::duration>(Seconds(kOvershootLimit)))
                return Fail(std::string("the session outlived its time-out by more than 5 s (") +
                            (success ? "after connect success" : "before connect success") +
                            "); notices:" + Describe(now, start));
            notices.WaitFor([&](const std::vector<Notice>& n) { return n.size() != now.size(); },
                            Clock::now() + std::chrono::milliseconds(100));
        }
    }

    // The end reports the application's listeners get from a session's
    // notices, as its status handling passes them on: a connect failure
    // before the session started, else the first close (the close, or the
    // all-ended notice while it disconnects).
    // `disconnectAt`, when set, is the driver's own disconnect of a healthy
    // session (the application's disconnect button).
    static int ListenerEndReports(const std::vector<Notice>& notices, Clock::time_point disconnectAt)
    {
        enum class State { Connecting, Connected, Disconnecting, Idle } state = State::Connecting;
        bool failed = false;
        bool reported = false;
        int reports = 0;
        auto closed = [&](bool onlyWhileDisconnecting) {
            if (onlyWhileDisconnecting && state != State::Disconnecting)
                return;
            state = state == State::Disconnecting ? State::Idle : State::Disconnecting;
            if (!failed && !reported) {
                reported = true;
                ++reports;
            }
        };
        bool userDisconnected = disconnectAt == Clock::time_point{};
        for (const Notice& notice : notices) {
            if (!userDisconnected && notice.at >= disconnectAt) {
                userDisconnected = true;
                if (state == State::Connecting || state == State::Connected)
                    state = State::Disconnecting;
            }
            switch (notice.event) {
            case kEventConnectSuccess: state = State::Connected; break;
            case kEventConnectFailed:
                if (state != State::Connected) {
                    failed = true;
                    ++reports;
                }
                if (state == State::Connecting || state == State::Connected)
                    state = State::Disconnecting;
                break;
            case kEventConnectClose: closed(false); break;
            case kEventAllThreadsEnded: closed(true); break;
            default: break;
            }
        }
        return reports;
    }

    // After the driver's disconnect: every engine thread ends (the
    // all-ended notice) within the engine's disconnect time-out and 5 s, one
    // end report reaches the application, and nothing follows. `due` is when
    // the session should have ended at the latest (its time-out, or the
    // driver's disconnect and the engine's wait for the projector), `endAt`
    // when it did (unset: at the all-ended notice).
    SessionResult CheckEnd(Clock::time_point start, Clock::time_point due, Clock::time_point endAt,
                           Clock::time_point disconnectAt, bool byEngine)
    {
        auto& notices = m_engine.Notices();
        if (!notices.WaitFor([](const std::vector<Notice>& n) { return CountOf(n, kEventAllThreadsEnded) > 0; },
                             disconnectAt + Allowance(kDisconnectTimeout + kOvershootLimit)))
            return Fail("the engine's threads did not end within 10 s of the disconnect; notices:" +
                        Describe(notices.Snapshot(), start));
        std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(Seconds(kSettle)));
        const std::vector<Notice> all = notices.Take();
        // The application's listeners hear one end report from these: the
        // connect failure before a success, else the close or, once the
        // application disconnects, the all-ended notice.
        if (all.back().event != kEventAllThreadsEnded)
            return Fail("notices after the all-ended notice:" + Describe(all, start));
        if (const int reports = ListenerEndReports(all, byEngine ? Clock::time_point{} : disconnectAt); reports != 1)
            return Fail("end reports through the listeners: " + std::to_string(reports) + "; notices:" +
                        Describe(all, start));
        if (CountOf(all, kEventAllThreadsEnded) > 1)
            m_figures.AddRepeatedAllEnded();
        if (CountOf(all, kEventConnectSuccess) > 1 || CountOf(all, kEventConnectFailed) > 1 ||
            CountOf(all, kEventConnectClose) > 1)
            return Fail("repeated notices:" + Describe(all, start));
        const Notice* success = FirstOf(all, kEventConnectSuccess);
        const Notice* failed = FirstOf(all, kEventConnectFailed);
        const Notice* close = FirstOf(all, kEventConnectClose);
        if (success && ((failed && failed < success) || (close && close < success)))
            return Fail("a connect success after the session's end:" + Describe(all, start));
        if (endAt == Clock::time_point{})
            endAt = all.back().at;
        const double overshoot = Seconds(endAt - due).count();
        if (overshoot > kOvershootLimit)
            return Fail("the session ended " + std::to_string(overshoot) + " s after its time-out; notices:" +
                        Describe(all, start));
        if (m_kind != "normal")
            m_figures.Add(m_kind, byEngine, failed ? failed->code : close ? close->code : 0, overshoot);
        m_lastNotices = Describe(all, start);
        return {};
    }

public:
    const std::string& LastNotices() const { return m_lastNotices; }

private:
    SoakEngine& m_engine;
    PeerChannel& m_peer;
    int m_projectorId;
    const Options& m_options;
    Figures& m_figures;
    std::string m_kind;
    std::string m_lastNotices;
};

bool WriteSettings(const std::string& folder, int timeoutMs)
{
    // The engine reads its performance settings from its working folder.
    std::ofstream file(folder + "/PerformanceSetting");
    file << "KeepAliveTimeout=" << timeoutMs << "\n";
    file << "ReplyTimeout=" << timeoutMs << "\n";
    return static_cast<bool>(file);
}

long PeakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int Soak(const Options& options)
{
    const char* dir = std::getenv("LUMORA_E2E_DIR");
    const char* peerName = std::getenv("LUMORA_E2E_PEER_NAME");
    if (!dir || !peerName) {
        Say("not under e2e_harness.py (LUMORA_E2E_DIR, LUMORA_E2E_PEER_NAME)");
        return 2;
    }
    const std::string work = std::string(dir) + "/soak";
    const std::string settings = work + "/settings";
    std::string made = "mkdir -p '" + settings + "'";
    if (std::system(made.c_str()) != 0 || chdir(work.c_str()) != 0 || !WriteSettings(work, options.timeoutMs)) {
        Say("cannot prepare " + work);
        return 1;
    }
    const uint64_t firstSeed = options.seed ? *options.seed : (std::random_device{}() & 0xFFFFFFFFull);
    Say("first seed " + std::to_string(firstSeed) + ", budget " + std::to_string(options.budget) + " s, sessions " +
        (options.sessions < 0 ? std::string("unlimited") : std::to_string(options.sessions)));

    PeerChannel peer(dir);
    if (!peer.Ready()) {
        Say("cannot open the peer's command pipe");
        return 1;
    }
    SessionLog engineLog;
    g_pPrjControllerLog = &engineLog;
    const Clock::time_point began = Clock::now();
    Figures figures;
    bool passed = true;
    {
        SoakEngine engine;
        if (!engine.Initialize(settings)) {
            Say("FAILED: the engine did not initialise");
            return 1;
        }
        const std::string name(peerName);
        const auto projectorId = engine.Search(std::wstring(name.begin(), name.end()));
        if (!projectorId) {
            Say("FAILED: the search did not find the projector");
            return 1;
        }
        engine.Notices().Take();
        SessionRunner runner(engine, peer, *projectorId, options, figures);
        uint64_t seed = firstSeed;
        for (long index = 0; options.sessions < 0 || index < options.sessions; ++index, seed = NextSeed(seed)) {
            if (options.budget > 0 && Since(began) >= options.budget)
                break;
            const Clock::time_point sessionStart = Clock::now();
            engineLog.Clear();
            const SessionResult result = runner.RunHostile(seed);
            if (!result.ok) {
                engineLog.Print();
                Say("FAILED session " + std::to_string(index) + " seed=" + std::to_string(seed) + " kind=" +
                    runner.Kind() + ": " + result.why);
                Say("replay: --seed " + std::to_string(seed) + " --sessions 1");
                passed = false;
                break;
            }
            Say("session " + std::to_string(index) + " seed=" + std::to_string(seed) + " kind=" + runner.Kind() +
                " ok in " + std::to_string(Since(sessionStart)) + " s; notices:" + runner.LastNotices());
        }
        if (passed) {
            engineLog.Clear();
            const SessionResult ordinary = runner.RunOrdinary();
            if (!ordinary.ok) {
                engineLog.Print();
                Say("FAILED: the ordinary session after the soak: " + ordinary.why);
                passed = false;
            }
        }
        engine.End();
    }
    g_pPrjControllerLog = nullptr;
    const double wall = Since(began);
    const std::string table = figures.Markdown(wall, PeakRssKb(), options, firstSeed, passed);
    std::printf("%s", table.c_str());
    if (!options.report.empty()) {
        std::ofstream report(options.report);
        report << table;
    }
    Say(std::string(passed ? "PASSED" : "FAILED") + ": " + std::to_string(figures.Sessions()) + " sessions in " +
        std::to_string(wall) + " s");
    return passed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: engine_soak [--budget SECONDS] [--sessions N] [--seed N] [--timeout MS] "
                             "[--report FILE]\n");
        return 2;
    }
    return Soak(options);
}
