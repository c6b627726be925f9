// Writes to the library's global log channels as told, for the log tests:
// the channels open their files when the library loads, so each case runs
// in a process of its own with its own HOME.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Engine/common/CLogManager.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"

// Exit status 0 on success, 2 for an unknown mode, and 3 when the launch mode gets no output data;
// the log tests read this through Probe::Run.
int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "start") {
        g_pPrjControllerLog->outW(L"%ls. %ld. Start", L"CProbe::Run", 53L);
        g_pSearchThreadLog->outW(L"%ls. %ld. Start", L"CProbe::Search", 54L);
        g_pFWLog->outA("%s. %d. Start", "CProbe::Firmware", 55);
    } else if (mode == "second") {
        g_pPrjControllerLog->outW(L"second run");
        g_pSearchThreadLog->outW(L"second run");
        g_pFWLog->outW(L"second run");
    } else if (mode == "mixed") {
        // Mixes wide and narrow writes on one channel, including a narrow %s argument inside a
        // wide format and a message ending in its own line feed.
        g_pPrjControllerLog->outW(L"wide %ls %d", L"Gr\u00fc\u00dfe \u2713 \U0001F600", 1);
        g_pPrjControllerLog->outA("narrow %s %d", "Gr\xc3\xbc\xc3\x9f" "e", 2);
        g_pPrjControllerLog->outW(L"narrow argument %s", "\xe2\x9c\x93");
        g_pPrjControllerLog->outW(L"ends with a line feed\n");
        // The mixed test expects exactly five lines: the four messages and the empty one after the
        // line feed. This dump therefore adds nothing to the file.
        g_pPrjControllerLog->Dump(argv, 16);
    } else if (mode == "threads") {
        std::vector<std::thread> threads;
        // Eight threads of 1000 lines each, odd lines wide and even ones narrow, give the 8000
        // lines the test checks stay whole.
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < 1000; ++i) {
                    if (i % 2)
                        g_pPrjControllerLog->outW(L"%ls %d line %d end", L"thread", t, i);
                    else
                        g_pPrjControllerLog->outA("%s %d line %d end", "thread", t, i);
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
    } else if (mode == "launch") {
        const char* arguments[] = {"true", nullptr};
        // Runs /bin/true through the helper launcher; the log test expects a tool wait line from
        // this on the project search channel.
        CFDataRef output = CToolMac::LanchApp("/bin/true", arguments, nullptr);
        if (!output)
            return 3;
        CFRelease(output);
    } else if (mode != "silent") {
        std::fprintf(stderr, "unknown mode\n");
        return 2;
    }
    return 0;
}
