// The editor in a window of the host's own: an X11 top-level window as the view's parent, the
// host's run loop driving the plug-in's descriptor and timers, a frame that follows resizes.
#include "tools/HostEditor.h"

#include "framework/graphics/StbLibs.h"
#include "framework/vst3/abi/Vst3Text.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace duvant::host {

namespace {

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

bool SavePng(Display* d, Window w, int width, int height, const std::string& path) {
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            uint8_t* o = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            o[0] = static_cast<uint8_t>((p & image->red_mask) >> 16);
            o[1] = static_cast<uint8_t>((p & image->green_mask) >> 8);
            o[2] = static_cast<uint8_t>(p & image->blue_mask);
            o[3] = 255;
        }
    XDestroyImage(image);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const int ok = stbi_write_png_to_func(
        [](void* ctx, void* data, int size) { std::fwrite(data, 1, static_cast<size_t>(size), static_cast<FILE*>(ctx)); },
        f, width, height, 4, rgba.data(), width * 4);
    return std::fclose(f) == 0 && ok != 0;
}

// One line per call the panel made on the handler since `from`, so gestures can be watched
// from outside; returns the new count.
size_t PrintEdits(Vst3Instance& inst, size_t from) {
    const auto edits = inst.Handler().Edits();
    if (edits.size() <= from) return edits.size();
    const std::vector<ParameterInfo> params = inst.Parameters();
    for (size_t i = from; i < edits.size(); ++i) {
        const ComponentHandler::Edit& e = edits[i];
        std::string title = "(none)";
        for (const ParameterInfo& p : params)
            if (p.id == e.id) title = Utf16FieldToUtf8(p.title);
        switch (e.kind) {
            case 0: std::printf("edit begin %u %s\n", e.id, title.c_str()); break;
            case 1: std::printf("edit value %u %s %.6f\n", e.id, title.c_str(), e.value); break;
            case 2: std::printf("edit end %u %s\n", e.id, title.c_str()); break;
            default: std::printf("context menu %u %s at %d,%d\n", e.id, title.c_str(), e.x, e.y); break;
        }
    }
    std::fflush(stdout);
    return edits.size();
}

}  // namespace

int RunEditor(Vst3Instance& inst, const EditorRun& run) {
    // The opening is timed in the plug-in's calls, createView and getSize, then setFrame and
    // attached (the panel draws and sends its first frame inside attached); the host's own
    // window in between is not counted.
    using Clock = std::chrono::steady_clock;
    const auto createStart = Clock::now();
    IEditController* controller = inst.Controller();
    IPlugView* view = controller ? controller->vtbl->createView(controller, "editor") : nullptr;
    if (view == nullptr) {
        std::fprintf(stderr, "the plug-in has no editor\n");
        return 1;
    }
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "cannot open the X display (set DISPLAY, or run under xvfb-run)\n");
        view->vtbl->release(view);
        return 1;
    }
    ViewRect size{};
    view->vtbl->getSize(view, &size);
    int width = size.right - size.left, height = size.bottom - size.top;
    Clock::duration opening = Clock::now() - createStart;
    const int screen = DefaultScreen(d);
    const Window window = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, 0, BlackPixel(d, screen));
    XStoreName(d, window, "DUVANT");
    Atom closeAtom = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, window, &closeAtom, 1);
    XSelectInput(d, window, StructureNotifyMask);
    XMapWindow(d, window);
    for (XEvent e;;) {
        XNextEvent(d, &e);
        if (e.type == MapNotify) break;
    }

    HostRunLoop loop;
    PlugFrame frame;
    frame.SetRunLoop(&loop);
    frame.onResize = [&](const ViewRect& r) {
        width = r.right - r.left;
        height = r.bottom - r.top;
        XResizeWindow(d, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFlush(d);
    };
    const auto attachStart = Clock::now();
    view->vtbl->setFrame(view, frame.Frame());
    if (view->vtbl->attached(view, reinterpret_cast<void*>(window), kPlatformTypeX11EmbedWindowID) != kResultOk) {
        std::fprintf(stderr, "the view refused the window\n");
        view->vtbl->setFrame(view, nullptr);
        view->vtbl->release(view);
        XDestroyWindow(d, window);
        XCloseDisplay(d);
        return 1;
    }
    opening += Clock::now() - attachStart;
    std::printf("editor opened in %.1f ms (createView to the first frame)\n",
                std::chrono::duration<double, std::milli>(opening).count());
    std::fflush(stdout);

    // Silence through the plug-in in real time, as a host's audio thread would run it.
    std::atomic<bool> stop{false};
    std::thread audio;
    if (inst.Running()) inst.Stop();
    if (run.process && inst.Start(kSample32, run.block, run.rate, kRealtime) == kResultOk) {
        audio = std::thread([&] {
            std::vector<float> l(static_cast<size_t>(run.block), 0.f), r = l, ol = l, orr = l;
            const auto period = std::chrono::duration<double>(run.block / run.rate);
            auto next = std::chrono::steady_clock::now();
            while (!stop.load()) {
                inst.Process(run.block, Buses32{{l.data(), r.data()}}, Buses32{{ol.data(), orr.data()}});
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
                std::this_thread::sleep_until(next);
            }
        });
    }

    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuSeconds();
    int frames = 0;
    bool closed = false;
    size_t editsShown = inst.Handler().Edits().size();
    while (!closed) {
        loop.RunOnce(16);
        ++frames;
        editsShown = PrintEdits(inst, editsShown);
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == closeAtom) closed = true;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!run.screenshot.empty() && elapsed > 0.5) break;
        if (run.seconds > 0.0 && elapsed >= run.seconds) break;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ThreadCpuSeconds() - cpuStart;

    int result = 0;
    if (!run.screenshot.empty()) {
        XSync(d, False);
        if (SavePng(d, window, width, height, run.screenshot)) {
            std::printf("screenshot: %dx%d written to %s\n", width, height, run.screenshot.c_str());
        } else {
            std::fprintf(stderr, "cannot write %s\n", run.screenshot.c_str());
            result = 1;
        }
    } else {
        std::printf("editor open %.1f s: UI thread %.2f%% of one core (%d loop passes)\n", wall, 100.0 * cpu / wall, frames);
    }
    stop = true;
    if (audio.joinable()) audio.join();
    view->vtbl->setFrame(view, nullptr);
    view->vtbl->removed(view);
    view->vtbl->release(view);
    XDestroyWindow(d, window);
    XCloseDisplay(d);
    return result;
}

}  // namespace duvant::host
