// How long the editor takes to open, the way a host opens it: the built bundle loaded by path,
// createView, setFrame and attached to an X11 window of ours, at scale 1. "Open" ends when
// attached returns: the panel has drawn and sent its first frame by then.
//
//   xvfb-run -a build/release/bench/editor/editor_open_bench [rounds]
//
// First opening: a fresh process per round (the artwork is decoded once per process), the view
// asked for right after the instance is made, so nothing had time to get ready ahead; and the
// same after 300 ms, as when a user opens the panel of a plug-in already in the session.
// Reopening: the same view closed and opened again. Second instance: another instance's panel
// opened while the first is open. Memory: resident set growth from before the first instance
// to the first panel open (artwork included), and for the second instance's panel alone.
#include "tools/vst3host/Vst3Instance.h"
#include "tools/vst3host/Vst3Module.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace duvant::host;
using namespace duvant::vst3;
using Clock = std::chrono::steady_clock;

constexpr unsigned char kClassId[16] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F,
                                        0x5A, 0x70, 0x6B, 0x77, 0x44, 0x56, 0x54, 0x31};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// This thread's CPU time: what the opening cost the host's UI thread, whatever else the
// machine runs meanwhile.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

double ResidentMb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Host {
    Display* display = nullptr;
    std::vector<Window> windows;

    Window NewWindow() {
        const int screen = DefaultScreen(display);
        const Window w = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 998, 386, 0, 0,
                                             BlackPixel(display, screen));
        XSelectInput(display, w, StructureNotifyMask);
        XMapWindow(display, w);
        for (XEvent e;;) {
            XNextEvent(display, &e);
            if (e.type == MapNotify && e.xmap.window == w) break;
        }
        windows.push_back(w);
        return w;
    }
};

struct OpenView {
    IPlugView* view = nullptr;
    PlugFrame frame;
    HostRunLoop loop;

    double cpuMs = 0.0;  // of the last Open

    // createView through attached; returns milliseconds, or a negative number on failure.
    double Open(Vst3Instance& inst, Window parent) {
        frame.SetRunLoop(&loop);
        const double cpu0 = ThreadCpuMs();
        const auto t0 = Clock::now();
        view = inst.Controller()->vtbl->createView(inst.Controller(), "editor");
        if (view == nullptr) return -1.0;
        view->vtbl->setFrame(view, frame.Frame());
        if (view->vtbl->attached(view, reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID) != kResultOk)
            return -1.0;
        const double ms = Ms(Clock::now() - t0);
        cpuMs = ThreadCpuMs() - cpu0;
        return ms;
    }
    void Close() {
        if (view == nullptr) return;
        view->vtbl->removed(view);
        view->vtbl->setFrame(view, nullptr);
        view->vtbl->release(view);
        view = nullptr;
    }
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One process: the first opening (after waitMs), reopenings, a second instance's panel.
// Prints "first reopen second rssFirst rssSecond firstCpu reopenCpu secondCpu" on one line.
int Child(const char* bundle, int waitMs) {
    std::string error;
    auto module = Vst3Module::Load(bundle, error);
    if (module == nullptr) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Host host;
    host.display = XOpenDisplay(nullptr);
    if (host.display == nullptr) {
        std::fprintf(stderr, "no X display (run under xvfb-run)\n");
        return 1;
    }
    Uid cid{};
    std::memcpy(cid.bytes, kClassId, 16);
    const Window w1 = host.NewWindow(), w2 = host.NewWindow();
    const double rss0 = ResidentMb();
    auto a = Vst3Instance::Create(*module, cid, error);
    if (a == nullptr) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    OpenView va;
    const double first = va.Open(*a, w1);
    const double firstCpu = va.cpuMs;
    const double rss1 = ResidentMb();
    std::vector<double> reopen, reopenCpu;
    for (int i = 0; i < 10 && first >= 0; ++i) {
        va.Close();
        reopen.push_back(va.Open(*a, w1));
        reopenCpu.push_back(va.cpuMs);
    }
    auto b = Vst3Instance::Create(*module, cid, error);
    const double rss2 = ResidentMb();
    OpenView vb;
    const double second = b ? vb.Open(*b, w2) : -1.0;
    const double rss3 = ResidentMb();
    vb.Close();
    va.Close();
    b.reset();
    a.reset();
    for (Window w : host.windows) XDestroyWindow(host.display, w);
    XCloseDisplay(host.display);
    if (first < 0 || second < 0) {
        std::fprintf(stderr, "the view did not open\n");
        return 1;
    }
    std::printf("%.3f %.3f %.3f %.2f %.2f %.3f %.3f %.3f\n", first, Median(reopen), second, rss1 - rss0, rss3 - rss2,
                firstCpu, Median(reopenCpu), vb.cpuMs);
    return 0;
}

struct Round {
    double first, reopen, second, rssFirst, rssSecond, firstCpu, reopenCpu, secondCpu;
};

bool RunChild(const char* self, const char* bundle, int waitMs, Round& out) {
    const std::string cmd = std::string("'") + self + "' --child " + std::to_string(waitMs) + " '" + bundle + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return false;
    const int n = std::fscanf(p, "%lf %lf %lf %lf %lf %lf %lf %lf", &out.first, &out.reopen, &out.second, &out.rssFirst,
                              &out.rssSecond, &out.firstCpu, &out.reopenCpu, &out.secondCpu);
    return pclose(p) == 0 && n == 8;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) return Child(argv[3], std::atoi(argv[2]));
    const int rounds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 7;
    const char* bundle = argc >= 3 ? argv[2] : DUVANT_VST3_BUNDLE;
    // The shell that popen starts would be /proc/self/exe: name this program by its path.
    std::string self(4096, '\0');
    const ssize_t len = readlink("/proc/self/exe", self.data(), self.size() - 1);
    self.resize(len > 0 ? static_cast<size_t>(len) : 0);
    std::printf("editor opening, scale 1, median of %d processes (ms; MB resident added)\n", rounds);
    for (int waitMs : {0, 300}) {
        std::vector<double> first, reopen, second, rssFirst, rssSecond, firstCpu, reopenCpu, secondCpu;
        for (int r = 0; r < rounds; ++r) {
            Round round{};
            if (!RunChild(self.c_str(), bundle, waitMs, round)) {
                std::fprintf(stderr, "a round failed\n");
                return 1;
            }
            first.push_back(round.first);
            reopen.push_back(round.reopen);
            second.push_back(round.second);
            rssFirst.push_back(round.rssFirst);
            rssSecond.push_back(round.rssSecond);
            firstCpu.push_back(round.firstCpu);
            reopenCpu.push_back(round.reopenCpu);
            secondCpu.push_back(round.secondCpu);
        }
        std::printf("view asked %3d ms after the instance was made:\n", waitMs);
        std::printf("  first open      %7.1f ms (UI thread CPU %6.1f ms)\n", Median(first), Median(firstCpu));
        std::printf("  reopen          %7.1f ms (UI thread CPU %6.1f ms)\n", Median(reopen), Median(reopenCpu));
        std::printf("  second instance %7.1f ms (UI thread CPU %6.1f ms)\n", Median(second), Median(secondCpu));
        std::printf("  memory: instance and first panel %+.1f MB, second panel %+.1f MB\n", Median(rssFirst),
                    Median(rssSecond));
    }
    return 0;
}
