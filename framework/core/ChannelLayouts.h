// ParseChannelLayouts: the ioLayouts text turned into channel configurations with bus widths.
#pragma once

#include <string_view>
#include <vector>

namespace duvant {

// One input/output configuration. Each entry is one bus's channel count; the first input bus
// is the main input and a second one the side-chain.
struct ChannelIOConfig {
    std::vector<int> inputBuses;
    std::vector<int> outputBuses;

    int NInputChannels() const;
    int NOutputChannels() const;
    bool HasSidechain() const { return inputBuses.size() > 1; }
    bool operator==(const ChannelIOConfig&) const = default;
};

// Grammar: configurations separated by blanks; "in-out" in each; buses separated by "."; each
// bus a channel count of 1 or more, e.g. "1-1 2.2-2". Any malformed configuration makes the
// whole result empty, so a typo cannot silently drop a layout.
std::vector<ChannelIOConfig> ParseChannelLayouts(std::string_view text);

// Widest input and output side over all configurations (0 for none).
int MaxInputChannels(const std::vector<ChannelIOConfig>& configs);
int MaxOutputChannels(const std::vector<ChannelIOConfig>& configs);

}  // namespace duvant
