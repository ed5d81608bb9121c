/*
 * Reduces a picture to at most 256 colours by median cut and writes an index per pixel. Pixels are
 * first gathered into a 32x32x32 histogram holding counts and channel sums; boxes of bins are then
 * split until there are 256 or none can be split, and each box's mean becomes a palette entry.
 * Each occupied bin is matched to its nearest entry once, so the final pass is a table lookup and
 * pixels that share a bin share an index.
 */
#include "tools/render/Quantise.h"

#include <algorithm>
#include <array>

namespace render {

namespace {

constexpr int kBits = 5;
constexpr int kSide = 1 << kBits;
constexpr int kBins = kSide * kSide * kSide;

// Keeps the top five bits of each channel: (200, 100, 50) falls in bin 25, 12, 6, number 25990.
// The layout must match Index.
inline int BinOf(const uint8_t* p) { return ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3); }

// A block of bins with inclusive bounds, in bin units of 0 to 31 rather than colour values.
struct Box {
    std::array<int, 3> lo{0, 0, 0}, hi{kSide - 1, kSide - 1, kSide - 1};
    uint64_t count = 0;
    bool splittable = true;
};

struct Histogram {
    std::vector<uint32_t> count = std::vector<uint32_t>(kBins, 0);
    // 64 bits wide because one bin of a large flat picture could pass 32 bits, at about 16.8
    // million pixels of value 255.
    std::vector<uint64_t> sum = std::vector<uint64_t>(kBins * 3, 0);
};

inline int Index(int r, int g, int b) { return (r << 10) | (g << 5) | b; }

// Shrinks a box to its occupied bins and counts it.
void Fit(const Histogram& h, Box& box) {
    // The bounds start inverted so that the first occupied bin sets both ends.
    std::array<int, 3> lo{kSide, kSide, kSide}, hi{-1, -1, -1};
    uint64_t total = 0;
    for (int r = box.lo[0]; r <= box.hi[0]; ++r)
        for (int g = box.lo[1]; g <= box.hi[1]; ++g)
            for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
                const uint32_t c = h.count[Index(r, g, b)];
                if (!c) continue;
                total += c;
                lo = {std::min(lo[0], r), std::min(lo[1], g), std::min(lo[2], b)};
                hi = {std::max(hi[0], r), std::max(hi[1], g), std::max(hi[2], b)};
            }
    box.count = total;
    // An empty box keeps its old bounds and is recognised by its zero count.
    if (total) {
        box.lo = lo;
        box.hi = hi;
    }
    // A box shrunk to a single bin has nothing left to cut.
    box.splittable = total > 1 && (box.lo != box.hi);
}

}  // namespace

int QuantiseMedianCut(const uint8_t* rgba, int width, int height, uint8_t* indices, int indexStride,
                      uint32_t palette[256]) {
    Histogram h;
    const size_t n = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = rgba + i * 4;
        const int bin = BinOf(p);
        ++h.count[bin];
        h.sum[bin * 3] += p[0];
        h.sum[bin * 3 + 1] += p[1];
        h.sum[bin * 3 + 2] += p[2];
    }

    std::vector<Box> boxes(1);
    Fit(h, boxes[0]);
    while (boxes.size() < 256) {
        // Split the most populous box that can be split, across its longest side.
        int pick = -1;
        // The strict comparison lets the earliest box win a tie, so equal input gives an equal
        // palette.
        for (size_t i = 0; i < boxes.size(); ++i)
            if (boxes[i].splittable && (pick < 0 || boxes[i].count > boxes[pick].count)) pick = static_cast<int>(i);
        if (pick < 0) break;
        // A copy, because the push_back below may reallocate the vector.
        Box box = boxes[pick];
        int axis = 0;
        // On equal sides red wins over green, and green over blue.
        for (int a = 1; a < 3; ++a)
            if (box.hi[a] - box.lo[a] > box.hi[axis] - box.lo[axis]) axis = a;
        std::vector<uint64_t> slice(kSide, 0);
        for (int r = box.lo[0]; r <= box.hi[0]; ++r)
            for (int g = box.lo[1]; g <= box.hi[1]; ++g)
                for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
                    const int coords[3] = {r, g, b};
                    slice[coords[axis]] += h.count[Index(r, g, b)];
                }
        uint64_t running = 0;
        int cut = box.lo[axis];
        // Stops at the first slice reaching half the pixels: slices of 10, 50 and 40 are cut after
        // the second. The cut stays below hi, and Fit left pixels in both end slices, so each half
        // gets some.
        for (int v = box.lo[axis]; v < box.hi[axis]; ++v) {
            running += slice[v];
            cut = v;
            if (running * 2 >= box.count) break;
        }
        Box lower = box, upper = box;
        lower.hi[axis] = cut;
        upper.lo[axis] = cut + 1;
        Fit(h, lower);
        Fit(h, upper);
        boxes[pick] = lower;
        if (upper.count) boxes.push_back(upper);
        if (!lower.count) boxes.erase(boxes.begin() + pick);
    }

    int used = 0;
    int colours[256][3] = {};
    for (const Box& box : boxes) {
        // With no pixels at all, no colour is used and the palette stays black.
        if (!box.count) continue;
        uint64_t s[3] = {0, 0, 0};
        for (int r = box.lo[0]; r <= box.hi[0]; ++r)
            for (int g = box.lo[1]; g <= box.hi[1]; ++g)
                for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
                    const int i = Index(r, g, b);
                    for (int c = 0; c < 3; ++c) s[c] += h.sum[i * 3 + c];
                }
        // Means come from the exact channel sums, not bin centres; adding half the count rounds to
        // nearest.
        for (int c = 0; c < 3; ++c) colours[used][c] = static_cast<int>((s[c] + box.count / 2) / box.count);
        ++used;
    }
    for (int i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | (i < used ? (static_cast<uint32_t>(colours[i][0]) << 16) |
                                                   (static_cast<uint32_t>(colours[i][1]) << 8) |
                                                   static_cast<uint32_t>(colours[i][2])
                                             : 0u);

    // Nearest palette entry for every occupied bin, from the bin's mean colour.
    std::vector<uint8_t> lookup(kBins, 0);
    for (int bin = 0; bin < kBins; ++bin) {
        const uint32_t c = h.count[bin];
        if (!c) continue;
        const int r = static_cast<int>(h.sum[bin * 3] / c), g = static_cast<int>(h.sum[bin * 3 + 1] / c),
                  b = static_cast<int>(h.sum[bin * 3 + 2] / c);
        // The start value exceeds any possible distance, at most 9 * 255 * 255 = 585225.
        int best = 0, bestDistance = 1 << 30;
        for (int i = 0; i < used; ++i) {
            const int dr = r - colours[i][0], dg = g - colours[i][1], db = b - colours[i][2];
            // Squared distance with green weighted most and blue least. The nearest entry need not
            // come from the box that held the bin.
            const int d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        lookup[bin] = static_cast<uint8_t>(best);
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = rgba + static_cast<size_t>(y) * width * 4;
        // Rows advance by indexStride, so any padding beyond width is left unwritten.
        uint8_t* out = indices + static_cast<size_t>(y) * indexStride;
        for (int x = 0; x < width; ++x, p += 4) out[x] = lookup[BinOf(p)];
    }
    return used;
}

}  // namespace render
