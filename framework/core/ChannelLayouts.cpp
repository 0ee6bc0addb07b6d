// Parser for the channel-layout text.
#include "framework/core/ChannelLayouts.h"

#include <algorithm>
#include <numeric>

namespace duvant {

namespace {

// "2.1" -> {2, 1}; false on an empty bus, a non-digit or a zero count.
bool ParseBuses(std::string_view side, std::vector<int>& buses) {
    if (side.empty()) return false;
    size_t start = 0;
    while (true) {
        const size_t dot = side.find('.', start);
        const std::string_view bus = side.substr(start, dot == std::string_view::npos ? side.npos : dot - start);
        if (bus.empty() || bus.size() > 4) return false;
        int count = 0;
        for (char c : bus) {
            if (c < '0' || c > '9') return false;
            count = count * 10 + (c - '0');
        }
        if (count == 0) return false;
        buses.push_back(count);
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

int ChannelIOConfig::NInputChannels() const {
    return std::accumulate(inputBuses.begin(), inputBuses.end(), 0);
}

int ChannelIOConfig::NOutputChannels() const {
    return std::accumulate(outputBuses.begin(), outputBuses.end(), 0);
}

std::vector<ChannelIOConfig> ParseChannelLayouts(std::string_view text) {
    std::vector<ChannelIOConfig> configs;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view token = text.substr(pos, end - pos);
        pos = end;

        const size_t dash = token.find('-');
        if (dash == std::string_view::npos || token.find('-', dash + 1) != std::string_view::npos)
            return {};
        ChannelIOConfig config;
        if (!ParseBuses(token.substr(0, dash), config.inputBuses) ||
            !ParseBuses(token.substr(dash + 1), config.outputBuses))
            return {};
        configs.push_back(std::move(config));
    }
    return configs;
}

int MaxInputChannels(const std::vector<ChannelIOConfig>& configs) {
    int widest = 0;
    for (const auto& c : configs) widest = std::max(widest, c.NInputChannels());
    return widest;
}

int MaxOutputChannels(const std::vector<ChannelIOConfig>& configs) {
    int widest = 0;
    for (const auto& c : configs) widest = std::max(widest, c.NOutputChannels());
    return widest;
}

}  // namespace duvant
