// Measuring program for scripts/quality-upscale-fusion.py: runs one call of the
// single-image 2x upscaler, the plain phase filters or a fusion core on raw
// planar files the script writes, and writes the result back as raw planes.
//
//   upscale W H in out strength      in: Y, Cb, Cr planes of W x H bytes;
//                                    out: the 2W x 2H Y, Cb, Cr planes.
//                                    Strength 0 gives the plain phase filters.
//   fusemc  W H in out noise         in: five frames of three W x H byte planes;
//   fuse8   W H in out noise         out: one frame of three W x H planes.
//   fuse16  W H in out noise         as fuse8, 16-bit little-endian samples
//                                    (8-bit values x 128, noise x 128 by the caller).
//
// Prints "ms <milliseconds of the core call>" and "result <core result>".
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "video/candidates/phase_filters.h"
#include "video/fusion/fuse_frames.h"
#include "video/fusion/fuse_frames_mc.h"
#include "video/superres/upscale_2x.h"

namespace {

constexpr int kHalfWindow = 2;
constexpr int kFrames = 2 * kHalfWindow + 1;

template <typename T>
bool readPlanes(std::FILE* f, Planes3<T>& p) {
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < p.height; ++y)
            if (std::fread(p.row(k, y), sizeof(T), static_cast<std::size_t>(p.width), f) !=
                static_cast<std::size_t>(p.width))
                return false;
    return true;
}

template <typename T>
bool writePlanes(std::FILE* f, const Planes3<T>& p) {
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < p.height; ++y)
            if (std::fwrite(p.row(k, y), sizeof(T), static_cast<std::size_t>(p.width), f) !=
                static_cast<std::size_t>(p.width))
                return false;
    return true;
}

double millisecondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

int runUpscale(int w, int h, std::FILE* in, std::FILE* out, float strength) {
    Planes3<unsigned char> src(w, h), p00(w, h), p10(w, h), p01(w, h), p11(w, h);
    if (!readPlanes(in, src)) return 2;
    Planes3<unsigned char>* phases[4] = {&p00, &p10, &p01, &p11};
    for (Planes3<unsigned char>* p : phases)
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y) std::memset(p->row(k, y), 0, static_cast<std::size_t>(w));
    int result = 0;
    const auto t0 = std::chrono::steady_clock::now();
    if (strength > 0.0f) {
        const float strengths[4] = {strength, strength, strength, strength};
        const float weights[4] = {0.2f, 0.2f, 0.2f, 0.2f};
        result = upscale2X_8u_P3(src, p00, p10, p01, p11, strengths, weights, 1);
    } else {
        result = 1;
        for (int i = 0; i < 4; ++i) result &= phaseFilter_8u_P3(src, *phases[i], i & 1, i >> 1);
    }
    const double ms = millisecondsSince(t0);
    // Edge ring the phase filters leave unwritten: nearest written sample.
    for (Planes3<unsigned char>* p : phases)
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y) {
                const int sy = y < 3 ? 3 : (y > h - 4 ? h - 4 : y);
                for (int x = 0; x < w; ++x) {
                    const int sx = x < 3 ? 3 : (x > w - 4 ? w - 4 : x);
                    if (sx != x || sy != y) p->row(k, y)[x] = p->row(k, sy)[sx];
                }
            }
    std::vector<unsigned char> row(static_cast<std::size_t>(2 * w));
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 2 * h; ++y) {
            const int py = y & 1;
            for (int x = 0; x < 2 * w; ++x)
                row[static_cast<std::size_t>(x)] = phases[(x & 1) + 2 * py]->row(k, y >> 1)[x >> 1];
            if (std::fwrite(row.data(), 1, row.size(), out) != row.size()) return 2;
        }
    std::printf("ms %.3f\nresult %d\n", ms, result);
    return 0;
}

template <typename T, typename Core>
int runFusion(int w, int h, std::FILE* in, std::FILE* out, Core core) {
    std::vector<Planes3<T>> frames;
    for (int i = 0; i < kFrames; ++i) {
        frames.emplace_back(w, h);
        if (!readPlanes(in, frames.back())) return 2;
    }
    Planes3<T> dst(w, h);
    const auto t0 = std::chrono::steady_clock::now();
    const int result = core(frames.data(), dst);
    const double ms = millisecondsSince(t0);
    if (!writePlanes(out, dst)) return 2;
    std::printf("ms %.3f\nresult %d\n", ms, result);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s upscale|fusemc|fuse8|fuse16 W H in out value\n", argv[0]);
        return 2;
    }
    omp_set_num_threads(1);
    const std::string mode = argv[1];
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
    const float value = static_cast<float>(std::atof(argv[6]));
    std::FILE* in = std::fopen(argv[4], "rb");
    std::FILE* out = std::fopen(argv[5], "wb");
    if (!in || !out || w < 1 || h < 1) {
        std::fprintf(stderr, "cannot open files or bad size\n");
        return 2;
    }
    int rc = 2;
    const int slots[2] = {3, 3}, range[2] = {4, 4};
    if (mode == "upscale") {
        rc = runUpscale(w, h, in, out, value);
    } else if (mode == "fusemc") {
        rc = runFusion<unsigned char>(w, h, in, out, [&](Planes3<unsigned char>* f, Planes3<unsigned char>& o) {
            return fuseFramesMC_8u_P3(f, kHalfWindow, o, value, 1.0f, 0.3f, 0.5f, slots, 0.65f, range, 0);
        });
    } else if (mode == "fuse8") {
        rc = runFusion<unsigned char>(w, h, in, out, [&](Planes3<unsigned char>* f, Planes3<unsigned char>& o) {
            return fuseFrames_8u_P3(f, kHalfWindow, o, value, 0.3f, 4, 0);
        });
    } else if (mode == "fuse16") {
        rc = runFusion<short>(w, h, in, out, [&](Planes3<short>* f, Planes3<short>& o) {
            return fuseFrames_16s_P3(f, kHalfWindow, o, value, 0.3f, 4, 0);
        });
    }
    std::fclose(in);
    std::fclose(out);
    return rc;
}
