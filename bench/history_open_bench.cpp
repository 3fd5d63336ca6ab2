// Opening a large history: the history window of the real program on a history.txt of a given
// size (default 100 MB) in a data folder of the benchmark's own. Prints the time from the
// showing to the first screen of lines painted, to the sideways extent measured, the longest
// time the window's thread was busy with one message meanwhile (the tray and the hot keys wait
// that long), and the memory the showing added at its peak against the file's size.
// Run by bench/history_open_bench.sh under Wine: history_open_bench.exe [megabytes] [rounds].

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/history_form_win.h"
#include "storage/app_data_sandbox.h"
#include "storage/history_file.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

SIZE_T PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

SIZE_T WorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters);
    return counters.WorkingSetSize;
}

// Writes a history of about `bytes` bytes, a megabyte at a time; returns its lines.
size_t WriteLargeHistory(const std::filesystem::path& path, size_t bytes) {
    const tarmikon::UniqueFile file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) {
        throw std::runtime_error("cannot create the history");
    }
    std::string chunk;
    size_t lines = 0, written = 0;
    while (written < bytes) {
        chunk.clear();
        while (chunk.size() < (1u << 20)) {
            char line[128];
            std::snprintf(
                line, sizeof line,
                "16.12.2026 / %02zu:%02zu:%02zu | http://127.0.0.1:8001/images/%08zx.png\r\n",
                lines / 3600 % 24, lines / 60 % 60, lines % 60, lines);
            chunk += line;
            ++lines;
        }
        DWORD done = 0;
        ::WriteFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &done, nullptr);
        written += chunk.size();
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    try {
        tarmikon::testing::AppDataSandbox sandbox;
        const std::filesystem::path path = tarmikon::HistoryPath();
        const size_t lines = WriteLargeHistory(path, megabytes << 20);
        const auto fileSize = std::filesystem::file_size(path);
        std::printf("history: %.1f MB, %zu lines\n", fileSize / 1048576.0, lines);

        tarmikon::THistoryForm form([](HWND, const std::wstring&) {});
        for (int round = 1; round <= rounds; ++round) {
            const SIZE_T before = WorkingSet();
            const auto start = Clock::now();
            form.Show();
            Clock::duration longestMessage{}, firstScreen{}, measured{};
            bool painted = false;
            while (!painted || form.Loading()) {
                MSG message;
                if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                    const auto handling = Clock::now();
                    ::TranslateMessage(&message);
                    ::DispatchMessageW(&message);
                    longestMessage = std::max(longestMessage, Clock::now() - handling);
                } else {
                    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
                }
                if (!painted && form.lines().size() == lines) {
                    ::UpdateWindow(form.listBox());  // the first screen of lines, drawn
                    ::GdiFlush();
                    firstScreen = Clock::now() - start;
                    painted = true;
                }
                if (painted && !form.Loading() && measured == Clock::duration{}) {
                    measured = Clock::now() - start;
                }
            }
            const SIZE_T added = PeakWorkingSet() > before ? PeakWorkingSet() - before : 0;
            std::printf(
                "round %d: first screen %.0f ms, extent measured %.0f ms, longest message %.0f ms, "
                "peak memory added %.1f MB = %.2f x the file\n",
                round, Milliseconds(firstScreen), Milliseconds(measured),
                Milliseconds(longestMessage), added / 1048576.0,
                static_cast<double>(added) / static_cast<double>(fileSize));
            form.Close();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "history_open_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
