// duvant_make_demo_signal: writes the demo input for the offline host, a stereo WAV of tone
// bursts that alternate between loud and quiet, so a compressor has something to reduce.
// Usage: duvant_make_demo_signal OUT.wav [seconds] [sample rate]
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.wav [seconds] [sample rate]\n", argv[0]);
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 4.0;
    const int rate = argc > 3 ? std::atoi(argv[3]) : 48000;
    const double pi = 3.14159265358979323846;
    const auto frames = static_cast<sf_count_t>(seconds * rate);
    std::vector<float> data(static_cast<size_t>(frames) * 2);
    for (sf_count_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Half-second cycle: a loud burst with a fast attack and slow decay, then a quiet tail.
        const double phase = std::fmod(t, 0.5);
        const double envelope = phase < 0.25 ? 0.9 * std::exp(-phase * 4.0) : 0.05;
        const double left = std::sin(2.0 * pi * 220.0 * t) * 0.7 + std::sin(2.0 * pi * 660.0 * t) * 0.3;
        const double right = std::sin(2.0 * pi * 330.0 * t) * 0.7 + std::sin(2.0 * pi * 990.0 * t) * 0.3;
        data[static_cast<size_t>(2 * i)] = static_cast<float>(envelope * left);
        data[static_cast<size_t>(2 * i + 1)] = static_cast<float>(envelope * right);
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(argv[1], SFM_WRITE, &info);
    if (f == nullptr) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    sf_writef_float(f, data.data(), frames);
    sf_close(f);
    return 0;
}
