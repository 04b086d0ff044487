// A host program: loads libkelvo.so with dlopen, runs vkKelvoRgb3, vkKelvoRgb,
// vkDeJpeg and vkYUVEdgeRGB on the shipped photo and writes every result byte
// (and each call's result) to the file named by its one argument. The thread
// count comes from OMP_NUM_THREADS and the code path from KELVO_CPU, both read
// by the library when it is loaded. Exit status 0 when every call succeeded.
#include <cstdio>
#include <vector>

#include "api/library_host.h"
#include "filters/jpeg_test_images.h"
#include "support/enhance_host.h"

namespace {

using kelvo_test::EnhanceHost;
using kelvo_test::HostImage;
using kelvo_test::LibraryHost;
using kelvo_test::Tune;

using Photo = kelvo_test::RgbImage;

// The w x h crop at (x0, y0) of the photo (the whole photo by default).
HostImage hostCopy(const Photo& p, int x0 = 0, int y0 = 0, int w = 0, int h = 0) {
    if (w == 0) w = p.width;
    if (h == 0) h = p.height;
    HostImage img(w, h, KELVO_FORMAT_RGB8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                img.setChannel(x, y, c, p.at(x0 + x, y0 + y, c));
    return img;
}

void append(std::vector<unsigned char>& out, int result, const HostImage& img) {
    const unsigned char* r = reinterpret_cast<const unsigned char*>(&result);
    out.insert(out.end(), r, r + sizeof result);
    out.insert(out.end(), img.bytes().begin(), img.bytes().end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    const Photo photo = kelvo_test::decodeJpegFile(KELVO_TEST_DATA_DIR "/coffee.jpg");
    EnhanceHost host;
    if (photo.width == 0 || !host.loaded()) {
        std::fprintf(stderr, "no photo or no library: %s\n", LibraryHost::error().c_str());
        return 2;
    }
    using DeJpegFn = int (*)(int, void*, int, int, int, int, unsigned char, int, int, int);
    using EdgeFn = int (*)(int, void*, int, int, int, double, double, double, double, double, double, double, int,
                           int, double, double, double, int);
    using NoiseFn = int (*)(void*, int, int, int, int, NoiseInfo*);
    const auto deJpeg = host.library().get<DeJpegFn>("vkDeJpeg");
    const auto edge = host.library().get<EdgeFn>("vkYUVEdgeRGB");
    const auto noise = host.library().get<NoiseFn>("vkDenoiseEstNoise");

    std::vector<unsigned char> out;
    int failures = 0;
    auto record = [&](int result, const HostImage& img, int ok) {
        append(out, result, img);
        if (result != ok) ++failures;
    };

    HostImage src = hostCopy(photo);
    NoiseInfo info{};
    record(noise(src.data(), KELVO_FORMAT_RGB8, src.step(), src.width(), src.height(), &info), src, KELVO_OK);
    out.insert(out.end(), reinterpret_cast<unsigned char*>(&info), reinterpret_cast<unsigned char*>(&info + 1));

    // Every stage on: pre-pass, denoising, detail restore, tone steps; the whole
    // photo in bilateral mode, a crop of it in the (much slower) non-local mode.
    struct Run {
        int mode, x0, y0, width, height;
    };
    for (const Run& r : {Run{0, 0, 0, photo.width, photo.height}, Run{1, 220, 140, 160, 120}}) {
        Tune t = kelvo_test::fullTune(&info);
        t.denoiseMode = r.mode;
        HostImage part = hostCopy(photo, r.x0, r.y0, r.width, r.height);
        HostImage dst(r.width, r.height, KELVO_FORMAT_RGB8);
        record(host.rgb3(part, dst, t), dst, KELVO_OK);
        record(host.rgb(part, t), part, KELVO_OK);
    }

    HostImage soft = hostCopy(photo);
    const int shifts = deJpeg(0, soft.data(), 3, soft.step(), soft.width(), soft.height(), 60, 0x01, 2, 0);
    record(shifts, soft, shifts < 0 ? 0 : shifts);  // the number of shifts averaged
    HostImage sharp = hostCopy(photo);
    record(edge(0, sharp.data(), sharp.step(), sharp.width(), sharp.height(), 2.0, 0.001, 1.5, 1.5, 3.0, 1.0, 1.0, 0,
                0, 1.5, 1.5, 0.01, 0),
           sharp, KELVO_OK);

    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) return 2;
    return failures == 0 ? 0 : 1;
}
