// The artwork's built-in form: straight RGBA rows, cut into bands of rows that decode on their
// own (in parallel, and a decode can stop between two bands), each packed with a byte-oriented
// LZ code (a token of literal and match lengths, the literals, a 16-bit distance). It decodes
// at close to memory speed, many times faster than a PNG's inflate; it is about twice the
// PNG's size (delta filters gain nothing without an entropy coder).
//
// Layout (integers little-endian, 32 bit): "DVPX", version 1, width, height, frames (how many
// equal frames the rows stack; 1 for a plain image), stored (1: one band of the pixels as they
// are, read in place), rows per band, band count, bands + 1 offsets (from the start of the
// pack; band b spans offset b .. b + 1), then the bands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace duvant {

struct PixelPackInfo {
    int width = 0, height = 0, frames = 1, rowsPerBand = 0, bands = 0;
    bool stored = false;
};

// Packs width * height pixels of 4 bytes; rowsPerBand 0: bands of about 64 KiB. frames only
// travels with the pixels (height must be a multiple of it). Empty for a bad size.
std::vector<uint8_t> PackPixels(const uint8_t* pixels, int width, int height, int frames = 1, int rowsPerBand = 0);
// The same pixels stored as they are, for reading in place (StoredPixels).
std::vector<uint8_t> StorePixels(const uint8_t* pixels, int width, int height, int frames = 1);

// Reads and checks the header and the band table; false for anything that is not a whole pack.
bool ReadPixelPackInfo(const uint8_t* data, size_t size, PixelPackInfo& info);

// A stored pack's pixels where they lie (4-byte aligned if the pack is); null for any other.
const uint8_t* StoredPixels(const uint8_t* data, const PixelPackInfo& info);

// [any thread] Decodes band `band` into its rows of out (the whole image's buffer, width *
// height * 4 bytes). False when the band's data is damaged; its rows are then undefined.
bool UnpackPixelBand(const uint8_t* data, size_t size, const PixelPackInfo& info, int band, uint8_t* out);

}  // namespace duvant
