// Packing and unpacking of the artwork's built-in form.
#include "framework/graphics/PixelPack.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace duvant {

namespace {

// Packs are accepted only when their second header word equals this.
constexpr uint32_t kVersion = 1;
// The header is eight little-endian 32-bit words (32 bytes): magic, version, width, height,
// frames, stored flag, rows per band, band count.
constexpr size_t kHeaderWords = 8;
// A match shorter than 4 bytes is never coded, so the code stores each match length minus 4.
constexpr int kMinMatch = 4;
// Match offsets are written as two bytes, so a match may reach back at most 65535 bytes.
constexpr size_t kMaxOffset = 65535;

// Appends v little-endian, low byte first.
void PutWord(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes already reserved at at, used to fill the offset table after the bands are
// written.
void SetWord(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Word(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Each 255 byte means more follows, so a value that is an exact multiple of 255 still needs a
// final byte. For example, 300 is written as 255, 45, and 255 is written as 255, 0.
void PutLength(std::vector<uint8_t>& out, size_t extra) {
    for (; extra >= 255; extra -= 255) out.push_back(255);
    out.push_back(static_cast<uint8_t>(extra));
}

// One sequence: literals, then (unless last) a match of matchLen bytes at distance offset.
void PutSequence(std::vector<uint8_t>& out, const uint8_t* lit, size_t litLen, size_t offset, size_t matchLen) {
    // The token holds the literal count in its high nibble and the match length minus 4 in its low
    // nibble, each capped at 15. For example, 20 literals with a 300-byte match give token 0xFF,
    // then length byte 5, then the literals, then the offset, then 255, 26 for the remaining 281.
    const size_t m = matchLen == 0 ? 0 : matchLen - kMinMatch;
    out.push_back(static_cast<uint8_t>((std::min<size_t>(litLen, 15) << 4) | std::min<size_t>(m, 15)));
    if (litLen >= 15) PutLength(out, litLen - 15);
    out.insert(out.end(), lit, lit + litLen);
    if (matchLen == 0) return;
    out.push_back(static_cast<uint8_t>(offset));
    out.push_back(static_cast<uint8_t>(offset >> 8));
    if (m >= 15) PutLength(out, m - 15);
}

// Greedy LZ over one band's bytes.
void Compress(const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
    constexpr int kHashBits = 16;
    // Maps each hash to the last position that had it, or to -1 if none. A hit is only a candidate
    // until memcmp confirms its four bytes.
    std::vector<int64_t> table(size_t{1} << kHashBits, -1);
    auto hash = [&](size_t i) {
        uint32_t v;
        std::memcpy(&v, in + i, 4);
        // Multiplies the four bytes at i and keeps the top 16 bits as the table index.
        return (v * 2654435761u) >> (32 - kHashBits);
    };
    size_t anchor = 0, i = 0;
    while (i + kMinMatch <= n) {
        const uint32_t h = hash(i);
        const int64_t cand = table[h];
        table[h] = static_cast<int64_t>(i);
        // A candidate beyond kMaxOffset is skipped because its offset would not fit the two offset
        // bytes.
        if (cand >= 0 && i - static_cast<size_t>(cand) <= kMaxOffset &&
            std::memcmp(in + cand, in + i, kMinMatch) == 0) {
            size_t len = kMinMatch;
            while (i + len < n && in[static_cast<size_t>(cand) + len] == in[i + len]) ++len;
            PutSequence(out, in + anchor, i - anchor, i - static_cast<size_t>(cand), len);
            // Positions inside the match are indexed only every third byte, while k + 4 <= n keeps
            // the 4-byte hash read inside the band.
            for (size_t k = i + 1; k < i + len && k + kMinMatch <= n; k += 3) table[hash(k)] = static_cast<int64_t>(k);
            i += len;
            anchor = i;
        } else {
            ++i;
        }
    }
    // The final sequence carries the remaining literals and no match. An empty band still yields
    // one zero token, which Expand accepts.
    PutSequence(out, in + anchor, n - anchor, 0, 0);
}

// Adds to len, which the caller set to 15. It fails if the input ends before a byte below 255.
bool ReadLength(const uint8_t*& p, const uint8_t* end, size_t& len) {
    for (;;) {
        if (p == end) return false;
        const uint8_t b = *p++;
        len += b;
        if (b != 255) return true;
    }
}

// Expands one band's LZ code into exactly n bytes of out.
bool Expand(const uint8_t* p, const uint8_t* end, uint8_t* out, size_t n) {
    uint8_t* o = out;
    uint8_t* const oend = out + n;
    while (p < end) {
        const uint8_t token = *p++;
        size_t lit = token >> 4;
        if (lit == 15 && !ReadLength(p, end, lit)) return false;
        // Rejects literals that would read past the code or write past the band.
        if (lit > static_cast<size_t>(end - p) || lit > static_cast<size_t>(oend - o)) return false;
        std::memcpy(o, p, lit);
        o += lit;
        p += lit;
        // Literals that end the code mark the last sequence.
        if (p == end) break;  // the last sequence has no match
        if (end - p < 2) return false;
        const size_t offset = static_cast<size_t>(p[0]) | (static_cast<size_t>(p[1]) << 8);
        p += 2;
        size_t len = token & 15;
        if (len == 15 && !ReadLength(p, end, len)) return false;
        len += kMinMatch;
        // Matches may only refer back into this band's own output, since each band is compressed
        // alone.
        if (offset == 0 || offset > static_cast<size_t>(o - out) || len > static_cast<size_t>(oend - o)) return false;
        if (offset >= len) {
            std::memcpy(o, o - offset, len);
        } else {
            // A repeating pattern: the bytes from o - offset on repeat with period offset, so
            // each copy may take all that is already written (a multiple of the period).
            for (size_t done = 0; done < len;) {
                // The source range ends at or before o + done, so it never overlaps the
                // destination. With offset 2 and len 7, the chunks are 2, then 4, then 1.
                const size_t chunk = std::min(len - done, done + offset);
                std::memcpy(o + done, o - offset, chunk);
                done += chunk;
            }
        }
        o += len;
    }
    // Succeeds only if the code filled the band exactly.
    return o == oend;
}

}  // namespace

namespace {

// The header and an empty offset table; returns where the table starts.
size_t PutHeader(std::vector<uint8_t>& out, int width, int height, int frames, bool stored, int rowsPerBand) {
    const int bands = (height + rowsPerBand - 1) / rowsPerBand;
    PutWord(out, 0x58505644u);  // "DVPX"
    PutWord(out, kVersion);
    PutWord(out, static_cast<uint32_t>(width));
    PutWord(out, static_cast<uint32_t>(height));
    PutWord(out, static_cast<uint32_t>(frames));
    PutWord(out, stored ? 1u : 0u);
    PutWord(out, static_cast<uint32_t>(rowsPerBand));
    PutWord(out, static_cast<uint32_t>(bands));
    const size_t table = out.size();
    out.resize(out.size() + 4 * (static_cast<size_t>(bands) + 1));
    return table;
}

// Height must divide evenly by frames. Width times height times 4 must fit in an int, so 32768 by
// 16384 fails.
bool GoodSize(int width, int height, int frames) {
    return width > 0 && height > 0 && width <= 32768 && height <= 65536 && frames > 0 && height % frames == 0 &&
           static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 <= INT_MAX;
}

}  // namespace

std::vector<uint8_t> PackPixels(const uint8_t* pixels, int width, int height, int frames, int rowsPerBand) {
    std::vector<uint8_t> out;
    if (!GoodSize(width, height, frames)) return out;
    const size_t stride = static_cast<size_t>(width) * 4;
    // By default a band holds about 64 KiB. At width 800 the stride is 3200, giving 20 rows per
    // band, or 30 bands for height 600. A stride above 65536 gives 1 row.
    if (rowsPerBand <= 0) rowsPerBand = static_cast<int>(std::max<size_t>(1, 65536 / stride));
    rowsPerBand = std::min(rowsPerBand, height);
    const int bands = (height + rowsPerBand - 1) / rowsPerBand;
    const size_t table = PutHeader(out, width, height, frames, false, rowsPerBand);
    for (int b = 0; b < bands; ++b) {
        // Records where band b starts before its code is appended.
        SetWord(out, table + 4 * static_cast<size_t>(b), static_cast<uint32_t>(out.size()));
        const int y0 = b * rowsPerBand, y1 = std::min(height, y0 + rowsPerBand);
        Compress(pixels + static_cast<size_t>(y0) * stride, static_cast<size_t>(y1 - y0) * stride, out);
    }
    // The extra last entry marks the end of the final band, so band b's code lies between entries
    // b and b+1.
    SetWord(out, table + 4 * static_cast<size_t>(bands), static_cast<uint32_t>(out.size()));
    return out;
}

std::vector<uint8_t> StorePixels(const uint8_t* pixels, int width, int height, int frames) {
    std::vector<uint8_t> out;
    if (!GoodSize(width, height, frames)) return out;
    // A stored pack is one band of all rows, with raw pixels right after its two table entries.
    const size_t table = PutHeader(out, width, height, frames, true, height);
    SetWord(out, table, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), pixels, pixels + static_cast<size_t>(width) * height * 4);
    SetWord(out, table + 4, static_cast<uint32_t>(out.size()));
    return out;
}

// Those pixels begin after the 32-byte header and the two 4-byte offsets.
const uint8_t* StoredPixels(const uint8_t* data, const PixelPackInfo& info) {
    // ReadPixelPackInfo has checked that the one band holds exactly the pixels.
    return info.stored ? data + 4 * kHeaderWords + 8 : nullptr;
}

bool ReadPixelPackInfo(const uint8_t* data, size_t size, PixelPackInfo& info) {
    if (data == nullptr || size < 4 * kHeaderWords || Word(data) != 0x58505644u || Word(data + 4) != kVersion)
        return false;
    const uint32_t w = Word(data + 8), h = Word(data + 12), frames = Word(data + 16), stored = Word(data + 20),
                   rows = Word(data + 24), bands = Word(data + 28);
    // Width, height and frames are bounded as unsigned values before they are cast to int for
    // GoodSize.
    if (w > 32768 || h > 65536 || frames > h || !GoodSize(static_cast<int>(w), static_cast<int>(h), static_cast<int>(frames)))
        return false;
    // The band count must match the one PackPixels derives from rows. The stored flag must be 0 or
    // 1, and a stored pack must have a single band.
    if (rows == 0 || bands != (h + rows - 1) / rows || stored > 1 || (stored == 1 && bands != 1)) return false;
    const size_t tableEnd = 4 * kHeaderWords + 4 * (static_cast<size_t>(bands) + 1);
    if (size < tableEnd) return false;
    // Offsets rise from the table's end to the pack's end.
    uint32_t prev = static_cast<uint32_t>(tableEnd);
    for (uint32_t b = 0; b <= bands; ++b) {
        const uint32_t at = Word(data + 4 * kHeaderWords + 4 * static_cast<size_t>(b));
        if (at < prev || at > size || (b == 0 && at != tableEnd)) return false;
        prev = at;
    }
    // The last offset must equal the pack's size, so no bytes trail the final band.
    if (prev != size) return false;
    if (stored == 1 && size - (4 * kHeaderWords + 8) != static_cast<size_t>(w) * h * 4) return false;
    info.width = static_cast<int>(w);
    info.height = static_cast<int>(h);
    info.frames = static_cast<int>(frames);
    info.stored = stored == 1;
    info.rowsPerBand = static_cast<int>(rows);
    info.bands = static_cast<int>(bands);
    return true;
}

// out must hold the whole image. The band is written only to its own rows, so bands can be
// unpacked in any order.
bool UnpackPixelBand(const uint8_t* data, size_t size, const PixelPackInfo& info, int band, uint8_t* out) {
    if (band < 0 || band >= info.bands) return false;
    const uint8_t* entry = data + 4 * kHeaderWords + 4 * static_cast<size_t>(band);
    const uint32_t from = Word(entry), to = Word(entry + 4);
    if (to < from || to > size) return false;
    const size_t stride = static_cast<size_t>(info.width) * 4;
    // The last band may be shorter. For example, height 610 with 20 rows per band leaves the last
    // band 10 rows.
    const int y0 = band * info.rowsPerBand, y1 = std::min(info.height, y0 + info.rowsPerBand);
    uint8_t* rows = out + static_cast<size_t>(y0) * stride;
    const size_t n = static_cast<size_t>(y1 - y0) * stride;
    if (info.stored) {
        // Stored bytes are copied only if the band's span is exactly its rows' size.
        if (to - from != n) return false;
        std::memcpy(rows, data + from, n);
        return true;
    }
    return Expand(data + from, data + to, rows, n);
}

}  // namespace duvant
