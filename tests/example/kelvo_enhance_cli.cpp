// The example program kelvo-enhance as a user meets it: bad inputs, failed
// writes and bad flags end with one line naming the file or flag and the cause,
// a non-zero exit and no output file; Ctrl-C works from the start; the denoise
// choice follows the noise measured at two scales; a JPEG's artefacts are
// removed at a strength fitting its estimated quality; a JPEG's metadata and
// greyscale come through.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <jpeglib.h>
#include <sstream>

#include "cli_host.h"

namespace {

using namespace kelvo_test;

const std::string kDataDir = KELVO_TEST_DATA_DIR;

// What a camera or an editor adds to a JPEG file, and how it was encoded.
struct JpegExtras {
    std::vector<std::string> app1;      // EXIF and XMP blocks
    std::string icc;                    // an ICC profile (split into markers of 65519 bytes)
    std::vector<std::string> app2;      // raw APP2 markers
    std::vector<std::string> comments;  // COM markers
    int dpi = 0;                        // JFIF density in dots per inch
    int sampling[3][2] = {};            // h, v sampling factors per component (0: the encoder's 4:2:0)
    bool scanPerComponent = false;      // one scan per component (a multi-scan sequential file)
};

// Compresses samples (components a pixel in the given colour space) to a JPEG.
std::string jpegBytes(int width, int height, int components, J_COLOR_SPACE space,
                      const std::vector<unsigned char>& samples, int quality = 90, const JpegExtras& extras = {}) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (extras.sampling[0][0] > 0)
        for (int c = 0; c < 3; ++c) {
            cinfo.comp_info[c].h_samp_factor = extras.sampling[c][0];
            cinfo.comp_info[c].v_samp_factor = extras.sampling[c][1];
        }
    jpeg_scan_info scans[3];
    if (extras.scanPerComponent) {
        for (int c = 0; c < components; ++c) scans[c] = {1, {c, 0, 0, 0}, 0, 63, 0, 0};
        cinfo.scan_info = scans;
        cinfo.num_scans = components;
    }
    if (extras.dpi > 0) {
        cinfo.density_unit = 1;
        cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(extras.dpi);
    }
    jpeg_start_compress(&cinfo, TRUE);
    for (const std::string& m : extras.app1)
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(m.data()),
                          static_cast<unsigned>(m.size()));
    for (const std::string& m : extras.app2)
        jpeg_write_marker(&cinfo, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>(m.data()),
                          static_cast<unsigned>(m.size()));
    if (!extras.icc.empty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(extras.icc.data()),
                               static_cast<unsigned>(extras.icc.size()));
    for (const std::string& m : extras.comments)
        jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(m.data()), static_cast<unsigned>(m.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        const size_t offset = static_cast<size_t>(cinfo.next_scanline) * width * components;
        JSAMPROW row = const_cast<unsigned char*>(&samples[offset]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}

std::string colourJpeg(int width, int height) {
    const Rgb8 card = testCard(width, height);
    return jpegBytes(width, height, 3, JCS_RGB, card.samples);
}

// Settings under which only the denoise stage changes the picture.
const std::vector<std::string> kNeutral = {"--local-contrast", "0", "--tone", "0", "--detail-range", "0",
                                           "--detail-gain", "1", "--sharpen", "1", "--saturation", "1",
                                           "--saturation-exponent", "1", "--mid-boost", "0"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- failures: one line, the file and the cause, no output file ------------------

struct FailureCase {
    const char* what;
    const char* input;   // file name in the scratch directory ("" for none)
    std::function<std::string(const TempDir&)> makeInput;  // bytes of the input, or set it up
    const char* output;  // file name in the scratch directory
    std::function<void(const TempDir&)> setUpOutput;
    int status;
    const char* cause;   // part of the message
    const char* named;   // the file the message names: "in" or "out"
};

std::string coffeeJpeg() { return readFile(kDataDir + "/coffee.jpg"); }

const FailureCase kFailures[] = {
    {"truncated JPEG", "in.jpg", [](const TempDir&) { return coffeeJpeg().substr(0, 3000); }, "out.jpg", {}, 1,
     "truncated", "in"},
    {"corrupt JPEG data", "in.jpg",
     [](const TempDir&) {
         std::string j = coffeeJpeg();
         for (size_t i = j.size() / 2; i < j.size() / 2 + 400; ++i) j[i] = static_cast<char>(i * 37);
         return j;
     },
     "out.jpg", {}, 1, "JPEG", "in"},
    {"JPEG header only", "in.jpg", [](const TempDir&) { return coffeeJpeg().substr(0, 200); }, "out.jpg", {}, 1,
     "JPEG", "in"},
    {"EXIF marker whose length runs past the end of the file", "in.jpg",
     [](const TempDir&) { return std::string("\xFF\xD8\xFF\xE1\xFF\xF0" "Exif\0\0MM\0*", 16); }, "out.jpg", {}, 1,
     "truncated", "in"},
    {"CMYK JPEG", "in.jpg",
     [](const TempDir&) { return jpegBytes(16, 16, 4, JCS_CMYK, std::vector<unsigned char>(16 * 16 * 4, 90)); },
     "out.jpg", {}, 1, "CMYK", "in"},
    {"empty file", "in.jpg", [](const TempDir&) { return std::string(); }, "out.jpg", {}, 1, "empty file", "in"},
    {"text file", "in.jpg", [](const TempDir&) { return std::string("hello, world\n"); }, "out.jpg", {}, 1,
     "not an image", "in"},
    {"missing file", "missing.jpg", nullptr, "out.jpg", {}, 1, "No such file", "in"},
    {"directory as input", "dir.jpg",
     [](const TempDir& d) {
         ::mkdir(d.file("dir.jpg").c_str(), 0755);
         return std::string();
     },
     "out.jpg", {}, 1, "is a directory", "in"},
    {"PPM header of 100000 x 100000", "in.ppm",
     [](const TempDir&) { return std::string("P6\n100000 100000\n255\n") + std::string(1000, 'x'); }, "out.ppm",
     {}, 1, "too large", "in"},
    {"PPM header larger than its data", "in.ppm",
     [](const TempDir&) { return std::string("P6\n2000 1500\n255\n") + std::string(100000, 'x'); }, "out.ppm", {},
     1, "ends early", "in"},
    {"16-bit PPM with half its data", "in.ppm",
     [](const TempDir&) { return std::string("P6\n20 10\n65535\n") + std::string(600, '\0'); }, "out.ppm", {}, 1,
     "ends early", "in"},
    {"PPM header cut short", "in.ppm", [](const TempDir&) { return std::string("P6\n20 1"); }, "out.ppm", {}, 1,
     "bad PPM header", "in"},
    {"PPM maximum value 0", "in.ppm",
     [](const TempDir&) { return std::string("P6\n2 2\n0\n") + std::string(12, '\0'); }, "out.ppm", {}, 1,
     "maximum value", "in"},
    {"PPM sample above the maximum value", "in.ppm",
     [](const TempDir&) { return std::string("P6\n2 2\n100\n") + std::string(12, '\xC8'); }, "out.ppm", {}, 1,
     "above", "in"},
    {"output in a missing directory", "in.jpg", [](const TempDir&) { return colourJpeg(32, 24); },
     "nowhere/out.jpg", {}, 1, "cannot create", "out"},
    {"output is a directory", "in.jpg", [](const TempDir&) { return colourJpeg(32, 24); }, "outdir.jpg",
     [](const TempDir& d) { ::mkdir(d.file("outdir.jpg").c_str(), 0755); }, 1, "is a directory", "out"},
    {"output of another type", "in.jpg", [](const TempDir&) { return colourJpeg(32, 24); }, "out.png", {}, 2,
     "use a .jpg", "out"},
    {"PPM output to a full device", "in.jpg", [](const TempDir&) { return colourJpeg(32, 24); }, "full.ppm",
     [](const TempDir& d) { (void)!::symlink("/dev/full", d.file("full.ppm").c_str()); }, 1,
     "No space left on device", "out"},
    {"JPEG output to a full device", "in.jpg", [](const TempDir&) { return colourJpeg(32, 24); }, "full.jpg",
     [](const TempDir& d) { (void)!::symlink("/dev/full", d.file("full.jpg").c_str()); }, 1,
     "No space left on device", "out"},
};

// Nothing but the inputs and outputs the case made itself may be left.
std::set<std::string> expectedNames(const FailureCase& c) {
    std::set<std::string> names;
    if (c.makeInput) names.insert(c.input);
    if (c.setUpOutput) names.insert(c.output);
    return names;
}

TEST(KelvoEnhanceFailures, OneLineNamingFileAndCauseNonZeroExitNoOutputFile) {
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string in = dir.file(c.input), out = dir.file(c.output);
        if (c.makeInput) {
            const std::string bytes = c.makeInput(dir);
            struct stat st;
            if (::stat(in.c_str(), &st) != 0) writeFile(in, bytes);
        }
        if (c.setUpOutput) c.setUpOutput(dir);
        const RunResult r = runProgram({"--quiet", in, out});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("kelvo-enhance: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(std::string(c.named) == "in" ? in : out), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
        EXPECT_EQ(dir.names(), expectedNames(c));
    }
}

// A write stopped by a file-size limit leaves no partial file (and the limit's
// signal does not kill the program silently).
TEST(KelvoEnhanceFailures, FileSizeLimitLeavesNoPartialFile) {
    for (const char* name : {"out.ppm", "out.jpg"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        writeFile(dir.file("in.ppm"), ppm8(testCard(200, 150)));
        const RunResult r = runProgram({"--quiet", dir.file("in.ppm"), dir.file(name)}, [] {
            const rlimit limit = {8192, 8192};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        EXPECT_EQ(dir.names(), std::set<std::string>{"in.ppm"});
    }
}

// The output is replaced only by a complete result: a failed run leaves an
// existing output file as it was, a successful one replaces it.
TEST(KelvoEnhanceFailures, ExistingOutputIsReplacedOnlyOnSuccess) {
    TempDir dir;
    writeFile(dir.file("bad.jpg"), coffeeJpeg().substr(0, 3000));
    writeFile(dir.file("good.ppm"), ppm8(testCard(40, 30)));
    writeFile(dir.file("out.ppm"), "previous result");
    EXPECT_EQ(runProgram({"--quiet", dir.file("bad.jpg"), dir.file("out.ppm")}).status, 1);
    EXPECT_EQ(readFile(dir.file("out.ppm")), "previous result");
    EXPECT_EQ(runProgram({"--quiet", dir.file("good.ppm"), dir.file("out.ppm")}).status, 0);
    EXPECT_EQ(parsePpm8(readFile(dir.file("out.ppm"))).width, 40);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"bad.jpg", "good.ppm", "out.ppm"}));
}

// Ctrl-C while the input is still being read (a FIFO whose writer stalls).
TEST(KelvoEnhanceFailures, InterruptWhileReadingEndsCleanly) {
    TempDir dir;
    const std::string fifo = dir.file("in.ppm");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const RunResult r = runProgram({"--quiet", fifo, dir.file("out.ppm")}, {}, [&](pid_t pid, int, std::string&) {
        // The open returns once the program has opened the FIFO, after its
        // signal handler is in place.
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        const std::string start = "P6\n64 64\n255\n";
        (void)!::write(fd, start.data(), start.size());
        ::usleep(100 * 1000);
        ::kill(pid, SIGINT);
        ::usleep(100 * 1000);
        ::close(fd);
    });
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(r.err, "kelvo-enhance: interrupted, nothing written\n");
    EXPECT_EQ(dir.names(), std::set<std::string>{"in.ppm"});
}

// Ctrl-C while the library works (a noisy picture, so the slow non-local
// denoiser runs): cancelled through the progress callback within a block,
// and the temporary output file is gone. Two pre-pass blocks side by side:
// the progress report before the second one sees the flag.
TEST(KelvoEnhanceFailures, InterruptWhileProcessingCancels) {
    TempDir dir;
    writeFile(dir.file("in.ppm"), ppm8(withNoise(testCard(1100, 240), 12.0, 3)));
    auto signalled = std::chrono::steady_clock::now();
    const auto interrupt = [&](pid_t pid, int fd, std::string& err) {
        // The first progress report comes before the first block is processed.
        ASSERT_TRUE(readUntil(fd, err, "%"));
        signalled = std::chrono::steady_clock::now();
        ::kill(pid, SIGINT);
    };
    const RunResult r = runProgram({dir.file("in.ppm"), dir.file("out.ppm")}, {}, interrupt);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("\nkelvo-enhance: interrupted, nothing written\n"), std::string::npos) << r.err;
    EXPECT_EQ(dir.names(), std::set<std::string>{"in.ppm"});
    EXPECT_LT(seconds, 20.0);  // one block at most, with a wide margin for a loaded machine
}

// ---- flags: --help lists every range and default; values outside are refused ------

struct FlagRange {
    std::string flag;
    double min = 0, max = 0;
    bool whole = false;
    std::string defaultText;
};

// Lines "  --flag  help [min to max( whole)?, default d]" of --help.
std::vector<FlagRange> helpRanges(const std::string& help) {
    std::vector<FlagRange> flags;
    std::istringstream lines(help);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t dash = line.find("--"), open = line.rfind('['), close = line.rfind(']');
        if (dash != 2 || open == std::string::npos || close == std::string::npos || close < open) continue;
        FlagRange f;
        f.flag = line.substr(dash, line.find(' ', dash) - dash);
        const std::string inside = line.substr(open + 1, close - open - 1);
        char def[64] = {0}, kind[16] = {0};
        if (std::sscanf(inside.c_str(), "%lf to %lf %15[a-z], default %63s", &f.min, &f.max, kind, def) == 4) {
            f.whole = std::string(kind) == "whole";
        } else if (std::sscanf(inside.c_str(), "%lf to %lf, default %63s", &f.min, &f.max, def) != 3) {
            continue;
        }
        f.defaultText = def;
        flags.push_back(f);
    }
    return flags;
}

std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

TEST(KelvoEnhanceFlags, EveryNumericFlagRefusesNonFiniteAndOutOfRangeValues) {
    TempDir dir;
    const std::string helpFile = dir.file("help.txt");
    const RunResult help = runProgram({"--help"}, [&] {
        const int fd = ::open(helpFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
    });
    ASSERT_EQ(help.status, 0);
    const std::vector<FlagRange> flags = helpRanges(readFile(helpFile));
    ASSERT_EQ(flags.size(), 23u) << readFile(helpFile);  // the 22 tune values (detail restore twice) and --quality

    writeFile(dir.file("in.ppm"), ppm8(testCard(24, 16)));
    for (const FlagRange& f : flags) {
        SCOPED_TRACE(f.flag);
        EXPECT_LT(f.min, f.max);
        if (f.defaultText != "auto") {
            const double d = std::atof(f.defaultText.c_str());
            EXPECT_GE(d, f.min);
            EXPECT_LE(d, f.max);
        }
        std::vector<std::string> bad = {"nan", "inf", number(f.max + 1), number(f.min - 1)};
        if (f.whole) bad.push_back(number(f.min + 0.5));
        if (&f == &flags.front()) bad.insert(bad.end(), {"-inf", "1e999", "", "0x", "0.5.5"});
        const std::string range = number(f.min) + " to " + number(f.max);
        for (const std::string& v : bad) {
            SCOPED_TRACE(v);
            const RunResult r = runProgram({f.flag, v, dir.file("in.ppm"), dir.file("out.ppm")});
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_EQ(lineCount(r.err), 1u) << r.err;
            EXPECT_NE(r.err.find(f.flag), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(range), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(dir.names(), (std::set<std::string>{"help.txt", "in.ppm"}));

    // Every flag at either end of its range together: accepted, and the
    // library gets through it.
    for (const bool top : {false, true}) {
        std::vector<std::string> args = {"--quiet"};
        for (const FlagRange& f : flags) {
            args.push_back(f.flag + "=" + number(top ? f.max : f.min));
        }
        args.push_back(dir.file("in.ppm"));
        args.push_back(dir.file("out.ppm"));
        const RunResult r = runProgram(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(parsePpm8(readFile(dir.file("out.ppm"))).width, 24);
    }
}

// A command line without an input and an output gets one usage line and the
// hint to --help (not the whole help text), exit status 2.
TEST(KelvoEnhanceFlags, ShortCommandLineGetsTheUsageLineAndTheHint) {
    const std::vector<std::vector<std::string>> cases = {{}, {"photo.jpg"}, {"--quiet", "--sharpen", "2", "a.jpg"}};
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args.size());
        const RunResult r = runProgram(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "usage: kelvo-enhance [options] input output\n"
                         "Try 'kelvo-enhance --help' for the options.\n");
    }
}

// ---- inputs that work ---------------------------------------------------------------

// With neutral settings the picture goes through nearly unchanged, whatever
// the file's form: 8-bit and 16-bit PPM (the library's 16-bit full scale is
// 32768), a maximum value below 255, greyscale and colour JPEG.
TEST(KelvoEnhanceInputs, FormsOfTheSamePictureComeBackUnderNeutralSettings) {
    const Rgb8 card = testCard(48, 32);
    std::string ppm16 = "P6\n48 32\n65535\n", ppm100 = "P6\n48 32\n100\n";
    for (unsigned char s : card.samples) {
        const unsigned v = s * 257u;
        ppm16 += static_cast<char>(v >> 8);
        ppm16 += static_cast<char>(v & 0xFF);
        ppm100 += static_cast<char>((s * 100 + 127) / 255);
    }
    std::vector<unsigned char> grey(48 * 32);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = card.samples[3 * i + 1];
    struct Form {
        const char* name;
        std::string bytes;
        double minPsnr;  // against the card (the grey JPEG: against its green channel in all three)
        bool greyCard;
    };
    const Form forms[] = {{"in.ppm", ppm8(card), 45.0, false},
                          {"in16.ppm", ppm16, 45.0, false},
                          {"in100.ppm", ppm100, 38.0, false},
                          {"colour.jpg", colourJpeg(48, 32), 25.0, false},
                          {"grey.JPG", jpegBytes(48, 32, 1, JCS_GRAYSCALE, grey), 30.0, true}};
    Rgb8 greyCard = card;
    for (size_t i = 0; i < grey.size(); ++i) greyCard.samples[3 * i] = greyCard.samples[3 * i + 2] = grey[i];
    TempDir dir;
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        writeFile(dir.file(f.name), f.bytes);
        const RunResult r =
            runProgram(concat(kNeutral, {"--denoise", "0", "--quiet", dir.file(f.name), dir.file("out.ppm")}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        const std::string outBytes = readFile(dir.file("out.ppm"));
        if (std::string(f.name) == "in16.ppm") {
            // 16-bit in, 16-bit out: compare the high bytes.
            ASSERT_EQ(outBytes.rfind("P6\n48 32\n65535\n", 0), 0u);
            Rgb8 high{48, 32, {}};
            for (size_t i = 15; i + 1 < outBytes.size(); i += 2)
                high.samples.push_back(static_cast<unsigned char>(outBytes[i]));
            EXPECT_GT(psnr(high, card), f.minPsnr);
            continue;
        }
        const Rgb8 out = parsePpm8(outBytes);
        EXPECT_GT(psnr(out, f.greyCard ? greyCard : card), f.minPsnr);
    }
    // A JPEG output of the same: written, and a JPEG.
    const RunResult r = runProgram({"--quiet", dir.file("in.ppm"), dir.file("out.jpeg")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("out.jpeg")).substr(0, 2), "\xFF\xD8");
}

// ---- denoise chosen from the measured noise ------------------------------------------

Rgb8 loadPpm(const std::string& path) { return parsePpm8(readFile(path)); }

// On a real photograph with Gaussian noise of sigma 8, 15 and 25 added, the
// automatic choice denoises: with only the denoise stage acting the output is
// closer to the clean photo than the noisy input; with the default enhancement
// it is closer to the enhanced clean photo than without denoising.
TEST(KelvoEnhanceDenoise, NoisyPhotoComesOutCloserToTheCleanOne) {
    TempDir dir;
    const Rgb8 clean = loadPpm(kDataDir + "/chelsea.ppm");
    ASSERT_EQ(clean.width, 451);
    writeFile(dir.file("clean.ppm"), ppm8(clean));
    ASSERT_EQ(runProgram({"--quiet", dir.file("clean.ppm"), dir.file("clean-enhanced.ppm")}).status, 0);
    const Rgb8 cleanEnhanced = loadPpm(dir.file("clean-enhanced.ppm"));
    for (const double sigma : {8.0, 15.0, 25.0}) {
        SCOPED_TRACE(sigma);
        const Rgb8 noisy = withNoise(clean, sigma, 7);
        writeFile(dir.file("noisy.ppm"), ppm8(noisy));

        RunResult r = runProgram(concat(kNeutral, {dir.file("noisy.ppm"), dir.file("out.ppm")}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("denoise: non-local"), std::string::npos) << r.err;
        const double inputPsnr = psnr(noisy, clean), outputPsnr = psnr(loadPpm(dir.file("out.ppm")), clean);
        EXPECT_GT(outputPsnr, inputPsnr + 4.0) << "input " << inputPsnr << " dB";

        r = runProgram({"--quiet", dir.file("noisy.ppm"), dir.file("auto.ppm")});
        ASSERT_EQ(r.status, 0) << r.err;
        r = runProgram({"--denoise", "0", dir.file("noisy.ppm"), dir.file("off.ppm")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("denoise: off (--denoise)"), std::string::npos) << r.err;
        const double autoPsnr = psnr(loadPpm(dir.file("auto.ppm")), cleanEnhanced);
        const double offPsnr = psnr(loadPpm(dir.file("off.ppm")), cleanEnhanced);
        EXPECT_GT(autoPsnr, offPsnr + 3.0) << "without denoising " << offPsnr << " dB";
    }
}

// The shipped photo is clean: the automatic choice leaves denoising off, and
// the picture is the one the earlier fixed setting (mild bilateral smoothing)
// gave, to within what no one can see.
TEST(KelvoEnhanceDenoise, ShippedPhotoIsLeftAlone) {
    TempDir dir;
    const std::string photo = kDataDir + "/coffee.jpg";
    RunResult r = runProgram({photo, dir.file("auto.ppm")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("denoise: off (chosen from the noise"), std::string::npos) << r.err;
    r = runProgram({"--quiet", "--denoise", "0.2", "--nonlocal", "0", photo, dir.file("fixed.ppm")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(psnr(loadPpm(dir.file("auto.ppm")), loadPpm(dir.file("fixed.ppm"))), 45.0);
}

// Root mean square of the 4-neighbour Laplacian of the grey level: the finest
// detail of a picture.
double fineDetail(const Rgb8& im) {
    auto grey = [&](int x, int y) {
        const unsigned char* p = &im.samples[(static_cast<size_t>(y) * im.width + x) * 3];
        return (p[0] + p[1] + p[2]) / 3.0;
    };
    double sum = 0;
    for (int y = 1; y + 1 < im.height; ++y)
        for (int x = 1; x + 1 < im.width; ++x) {
            const double l = 4 * grey(x, y) - grey(x - 1, y) - grey(x + 1, y) - grey(x, y - 1) - grey(x, y + 1);
            sum += l * l;
        }
    return std::sqrt(sum / ((im.width - 2.0) * (im.height - 2.0)));
}

// A 192 x 192 crop of the cat's fur in the shipped photo: dense fine texture.
Rgb8 furCrop() {
    const Rgb8 photo = loadPpm(kDataDir + "/chelsea.ppm");
    Rgb8 fur{192, 192, {}};
    if (photo.width != 451) return fur;
    for (int y = 0; y < fur.height; ++y) {
        const auto row = photo.samples.begin() + (static_cast<long>(y) * photo.width + 96) * 3;
        fur.samples.insert(fur.samples.end(), row, row + fur.width * 3);
    }
    return fur;
}

// The noise figures kelvo-enhance reports: at full size, at half size and the
// one its denoiser is tuned to (NaN when it does not denoise).
struct NoiseReport {
    double full = NAN, half = NAN, tuned = NAN;
};

NoiseReport noiseReport(const std::string& err) {
    NoiseReport n;
    const size_t at = err.find("noise ");
    if (at != std::string::npos)
        std::sscanf(err.c_str() + at, "noise %lf (8-bit steps) at mean level %*f, %lf at half size", &n.full,
                    &n.half);
    const size_t tuned = err.find(" for noise ");
    if (tuned != std::string::npos) std::sscanf(err.c_str() + tuned, " for noise %lf", &n.tuned);
    return n;
}

// The cat's fur in the shipped photo measures like noise at full size (about 4
// 8-bit steps) but stays at half size: the automatic choice leaves this clean,
// texture-rich crop alone, so the picture comes through the denoise stage
// untouched, where non-local denoising at the strength chosen for noise
// smears the fur.
TEST(KelvoEnhanceDenoise, TextureRichCleanPhotoKeepsItsTexture) {
    TempDir dir;
    const Rgb8 fur = furCrop();
    ASSERT_EQ(fur.samples.size(), 192u * 192u * 3u);
    writeFile(dir.file("fur.ppm"), ppm8(fur));

    RunResult r = runProgram(concat(kNeutral, {dir.file("fur.ppm"), dir.file("auto.ppm")}));
    ASSERT_EQ(r.status, 0) << r.err;
    double full = 0, half = 0;
    const size_t at = r.err.find("noise ");
    ASSERT_NE(at, std::string::npos) << r.err;
    ASSERT_EQ(std::sscanf(r.err.c_str() + at, "noise %lf (8-bit steps) at mean level %*f, %lf at half size", &full,
                          &half),
              2)
        << r.err;
    EXPECT_GT(full, 3.0);    // what once switched denoising on
    EXPECT_GE(half, full * 0.9);
    EXPECT_NE(r.err.find("denoise: off (chosen from the noise: mostly fine texture"), std::string::npos) << r.err;
    EXPECT_GT(psnr(loadPpm(dir.file("auto.ppm")), fur), 45.0);

    // Forced, the denoiser is tuned to the noise part of the measurement,
    // which is nil here: the fur keeps its fine detail. Tuned to the
    // full-size figure (4.1), the choice that figure alone once made
    // (strength 0.6, detail restore 0.22) took away a fifth of it.
    r = runProgram(concat(kNeutral, {"--denoise", "0.6", "--nonlocal", "1", "--detail-restore", "0.22",
                                     dir.file("fur.ppm"), dir.file("forced.ppm")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(noiseReport(r.err).tuned, 0.5) << r.err;
    EXPECT_GT(fineDetail(loadPpm(dir.file("forced.ppm"))), 0.95 * fineDetail(fur));
}

// The same fur with Gaussian noise added: the automatic choice denoises, tuned
// to the noise part sqrt((full² - half²) x 4/3) (5 % added for the
// measurement's scatter), well below the full-size figure, which counts the
// fur as noise too; the result is much closer to the clean fur than the noisy
// input.
TEST(KelvoEnhanceDenoise, NoisyTexturedPhotoIsDenoisedForItsNoise) {
    TempDir dir;
    const Rgb8 fur = furCrop();
    ASSERT_EQ(fur.samples.size(), 192u * 192u * 3u);
    for (const double sigma : {10.0, 15.0}) {
        SCOPED_TRACE(sigma);
        const Rgb8 noisy = withNoise(fur, sigma, 11);
        writeFile(dir.file("noisy.ppm"), ppm8(noisy));
        const RunResult r = runProgram(concat(kNeutral, {dir.file("noisy.ppm"), dir.file("out.ppm")}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("denoise: non-local, strength 0.60 for noise"), std::string::npos) << r.err;
        const NoiseReport n = noiseReport(r.err);
        const double part = std::sqrt((n.full * n.full - n.half * n.half) * 4.0 / 3.0);
        EXPECT_NEAR(n.tuned, 1.05 * part, 0.02) << r.err;
        EXPECT_LT(n.tuned, 0.9 * n.full) << r.err;
        EXPECT_GT(psnr(loadPpm(dir.file("out.ppm")), fur), psnr(noisy, fur) + 4.0);
    }
}

// --denoise alone denoises as the automatic choice does, non-local;
// --nonlocal 0 asks for bilateral smoothing.
TEST(KelvoEnhanceDenoise, DenoiseFlagAloneIsNonLocal) {
    TempDir dir;
    const std::string photo = kDataDir + "/coffee.jpg";
    const struct {
        std::vector<std::string> flags;
        const char* report;
    } cases[] = {
        {{"--denoise", "0.4"}, "denoise: non-local, strength 0.40 for noise"},
        {{"--denoise", "0.4", "--nonlocal", "0"}, "denoise: bilateral, strength 0.40 for noise"},
        {{"--nonlocal", "0"}, "denoise: off (chosen from the noise"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        const RunResult r = runProgram(concat(c.flags, {"--scale", "4", photo, dir.file("out.ppm")}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
    }
}

// ---- JPEG artefacts chosen from the file's quality ------------------------------------

// The shipped cat written at known qualities: the quality is read back from
// the quantisation tables exactly, and below 90 the artefact stage runs at the
// strength whose round trips match it, which brings the picture closer to the
// original than the decoded file; --jpeg-artefacts overrides.
TEST(KelvoEnhanceJpeg, QualityIsEstimatedAndLowQualitiesAreCleaned) {
    TempDir dir;
    const Rgb8 photo = loadPpm(kDataDir + "/chelsea.ppm");
    ASSERT_EQ(photo.width, 451);
    struct Case {
        int quality;
        const char* choice;
        double gain;  // least PSNR gain over the decoded file, dB
    } cases[] = {
        {15, "JPEG-artefact removal at strength 1.00 (chosen from the quality", 0.4},
        {50, "JPEG-artefact removal at strength 0.59 (chosen from the quality", 0.3},
        {75, "JPEG-artefact removal at strength 0.29 (chosen from the quality", 0.3},
        {95, "JPEG-artefact removal off (chosen from the quality", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        writeFile(dir.file("in.jpg"), jpegBytes(photo.width, photo.height, 3, JCS_RGB, photo.samples, c.quality));
        RunResult r = runProgram(concat(kNeutral, {"--denoise", "0", "--jpeg-artefacts", "0", dir.file("in.jpg"),
                                                   dir.file("decoded.ppm")}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("JPEG-artefact removal off (--jpeg-artefacts)"), std::string::npos) << r.err;
        r = runProgram(concat(kNeutral, {"--denoise", "0", dir.file("in.jpg"), dir.file("auto.ppm")}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("JPEG quality " + std::to_string(c.quality) + " (from its quantisation tables)"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.choice), std::string::npos) << r.err;
        const double decoded = psnr(loadPpm(dir.file("decoded.ppm")), photo);
        const double cleaned = psnr(loadPpm(dir.file("auto.ppm")), photo);
        if (c.gain > 0) EXPECT_GT(cleaned, decoded + c.gain) << "decoded " << decoded << " dB";
        else EXPECT_EQ(readFile(dir.file("auto.ppm")), readFile(dir.file("decoded.ppm")));
    }
}

// ---- JPEG metadata and greyscale ------------------------------------------------------

// An EXIF block (big-endian) whose first directory holds only the orientation.
std::string exifWithOrientation(int orientation) {
    std::string b("Exif\0\0MM\0*\0\0\0\x08", 14);  // header; the directory at offset 8
    b += std::string("\0\x01", 2);                      // one entry:
    b += std::string("\x01\x12\0\x03\0\0\0\x01", 8);    // Orientation, SHORT, count 1,
    b += std::string("\0", 1) + static_cast<char>(orientation) + std::string("\0\0", 2);  // its value
    b += std::string("\0\0\0\0", 4);                  // no further directory
    return b;
}

// What a JPEG file tells of itself, read the way a viewer reads it.
struct JpegFacts {
    bool ok = false;
    int width = 0, height = 0, components = 0;
    std::vector<std::string> app1, comments;
    std::string icc;
    int densityUnit = 0, xDensity = 0;
    std::vector<std::pair<int, int>> sampling;  // h, v per component
};

struct JumpErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

JpegFacts jpegFacts(const std::string& bytes) {
    JpegFacts f;
    jpeg_decompress_struct cinfo;
    JumpErrors errors;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JumpErrors*>(c->err)->jump, 1); };
    jpeg_create_decompress(&cinfo);
    if (setjmp(errors.jump) == 0) {
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<unsigned long>(bytes.size()));
        jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
        jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
        jpeg_read_header(&cinfo, TRUE);
        for (int c = 0; c < cinfo.num_components; ++c)
            f.sampling.emplace_back(cinfo.comp_info[c].h_samp_factor, cinfo.comp_info[c].v_samp_factor);
        f.width = static_cast<int>(cinfo.image_width);
        f.height = static_cast<int>(cinfo.image_height);
        f.components = cinfo.num_components;
        f.densityUnit = cinfo.density_unit;
        f.xDensity = cinfo.X_density;
        for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next)
            if (m->marker == JPEG_APP0 + 1) f.app1.emplace_back(reinterpret_cast<char*>(m->data), m->data_length);
            else if (m->marker == JPEG_COM) f.comments.emplace_back(reinterpret_cast<char*>(m->data), m->data_length);
        JOCTET* icc = nullptr;
        unsigned iccLength = 0;
        if (jpeg_read_icc_profile(&cinfo, &icc, &iccLength)) f.icc.assign(reinterpret_cast<char*>(icc), iccLength);
        std::free(icc);
        f.ok = true;
    }
    jpeg_destroy_decompress(&cinfo);
    return f;
}

// A stand-in ICC profile of `size` bytes: a header with the signature, then a pattern.
std::string fakeProfile(size_t size) {
    std::string p(size, '\0');
    for (size_t i = 0; i < size; ++i) p[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    p.replace(36, 4, "acsp");
    return p;
}

// A portrait photo (EXIF orientation 6: to be turned a quarter clockwise) with
// an XMP packet, an ICC profile over two markers and a print density comes out
// of the default enhancement with all of them as they were and the picture as
// large as before (so the EXIF block's sizes and thumbnail still fit); into a
// PPM the tool says what is left behind.
TEST(KelvoEnhanceJpegMetadata, ExifXmpProfileAndDensityComeThrough) {
    TempDir dir;
    JpegExtras extras;
    const std::string exif = exifWithOrientation(6);
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/", 29) +
                            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><tiff:Orientation>6</tiff:Orientation></x:xmpmeta>";
    extras.app1 = {exif, xmp, std::string("SomeOtherUse\0data", 17)};
    extras.icc = fakeProfile(70000);
    extras.dpi = 300;
    const Rgb8 card = testCard(64, 48);
    writeFile(dir.file("in.jpg"), jpegBytes(64, 48, 3, JCS_RGB, card.samples, 90, extras));
    ASSERT_EQ(jpegFacts(readFile(dir.file("in.jpg"))).icc, extras.icc);

    RunResult r = runProgram({"--quiet", dir.file("in.jpg"), dir.file("out.jpg")});
    ASSERT_EQ(r.status, 0) << r.err;
    const JpegFacts out = jpegFacts(readFile(dir.file("out.jpg")));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.width, 64);
    EXPECT_EQ(out.height, 48);
    EXPECT_EQ(out.components, 3);
    EXPECT_EQ(out.app1, (std::vector<std::string>{exif, xmp}));
    EXPECT_EQ(out.icc, extras.icc);
    EXPECT_EQ(out.densityUnit, 1);
    EXPECT_EQ(out.xDensity, 300);

    r = runProgram({dir.file("in.jpg"), dir.file("out.ppm")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("a PPM file holds no EXIF block or ICC profile"), std::string::npos) << r.err;
}

// Profiles whose pieces do not fit together (from a damaged or hostile file)
// are left out with a note; the picture itself is processed. A file without
// metadata gets none.
TEST(KelvoEnhanceJpegMetadata, DamagedProfileIsLeftOutWithANote) {
    const std::string sig("ICC_PROFILE\0", 12);
    const std::string body = fakeProfile(300);
    struct Case {
        const char* what;
        std::vector<std::string> app2;
        bool note;
    } cases[] = {
        {"piece 2 of 1", {sig + "\x02\x01" + body}, true},
        {"piece 0", {sig + std::string("\0\x01", 2) + body}, true},
        {"piece 1 of 2 twice", {sig + "\x01\x02" + body, sig + "\x01\x02" + body}, true},
        {"counts that disagree", {sig + "\x01\x02" + body, sig + "\x02\x03" + body}, true},
        {"only the signature", {sig + "\x01\x01"}, true},
        {"shorter than the signature", {std::string("ICC_PRO")}, false},
        {"no metadata", {}, false},
    };
    const Rgb8 card = testCard(48, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        JpegExtras extras;
        extras.app2 = c.app2;
        writeFile(dir.file("in.jpg"), jpegBytes(48, 32, 3, JCS_RGB, card.samples, 90, extras));
        const RunResult r = runProgram({dir.file("in.jpg"), dir.file("out.jpg")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("ICC profile") != std::string::npos, c.note) << r.err;
        const JpegFacts out = jpegFacts(readFile(dir.file("out.jpg")));
        ASSERT_TRUE(out.ok);
        EXPECT_TRUE(out.icc.empty());
        EXPECT_TRUE(out.app1.empty());
    }
}

// A greyscale JPEG comes back as a greyscale JPEG (one component) of the same
// picture; a colour one keeps its three.
TEST(KelvoEnhanceJpegMetadata, GreyStaysGrey) {
    TempDir dir;
    const Rgb8 card = testCard(64, 48);
    std::vector<unsigned char> grey(64 * 48);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = card.samples[3 * i + 1];
    writeFile(dir.file("grey.jpg"), jpegBytes(64, 48, 1, JCS_GRAYSCALE, grey));
    writeFile(dir.file("colour.jpg"), colourJpeg(64, 48));
    for (const char* name : {"grey.jpg", "colour.jpg"}) {
        SCOPED_TRACE(name);
        const bool isGrey = std::string(name) == "grey.jpg";
        RunResult r = runProgram(concat(kNeutral, {"--quiet", dir.file(name), dir.file("out.jpg")}));
        ASSERT_EQ(r.status, 0) << r.err;
        const JpegFacts out = jpegFacts(readFile(dir.file("out.jpg")));
        ASSERT_TRUE(out.ok);
        EXPECT_EQ(out.components, isGrey ? 1 : 3);
        // The same picture: through the tool once more to a PPM, against the input's.
        r = runProgram(concat(kNeutral, {"--quiet", "--denoise", "0", "--jpeg-artefacts", "0", dir.file("out.jpg"),
                                         dir.file("out.ppm")}));
        ASSERT_EQ(r.status, 0) << r.err;
        r = runProgram(concat(kNeutral, {"--quiet", "--denoise", "0", "--jpeg-artefacts", "0", dir.file(name),
                                         dir.file("in.ppm")}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_GT(psnr(loadPpm(dir.file("out.ppm")), loadPpm(dir.file("in.ppm"))), 30.0);
    }
}

// ---- what a JPEG output keeps, and at what cost --------------------------------------

// A file with the same kinds of block many times over (50 EXIF blocks, two XMP
// packets, two comments, an APP1 of another use) comes out with the first EXIF
// block, the first XMP packet and the first comment only; the pieces of the
// extended XMP that packet names come along in order, pieces of another
// extension and a repeated piece do not.
TEST(KelvoEnhanceJpegMetadata, KeepsTheFirstOfEachKindAndTheNamedExtension) {
    TempDir dir;
    const std::string guid = "0123456789ABCDEF0123456789ABCDEF", other = "FEDCBA9876543210FEDCBA9876543210";
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/", 29) +
                            "<x:xmpmeta><rdf:Description xmpNote:HasExtendedXMP=\"" + guid + "\"/></x:xmpmeta>";
    auto piece = [](const std::string& id, const std::string& data, unsigned whole, unsigned offset) {
        std::string p = std::string("http://ns.adobe.com/xmp/extension/", 35) + id;
        for (unsigned v : {whole, offset})
            for (int shift = 24; shift >= 0; shift -= 8) p += static_cast<char>((v >> shift) & 0xFF);
        return p + data;
    };
    const std::string first = piece(guid, std::string(300, 'a'), 500, 0), second = piece(guid, std::string(200, 'b'), 500, 300);
    JpegExtras extras;
    for (int i = 0; i < 50; ++i) {
        std::string exif = exifWithOrientation(1 + i % 8);
        exif += "copy " + std::to_string(i);
        extras.app1.push_back(exif);
    }
    extras.app1.insert(extras.app1.begin() + 10, xmp);
    extras.app1.insert(extras.app1.end(), {std::string("http://ns.adobe.com/xap/1.0/", 29) + "<second/>",
                                           std::string("SomeOtherUse\0data", 17), first,
                                           piece(other, std::string(100, 'c'), 100, 0), first, second});
    extras.comments = {"the comment", "a second comment"};
    extras.icc = fakeProfile(3000);
    const Rgb8 card = testCard(48, 32);
    writeFile(dir.file("in.jpg"), jpegBytes(48, 32, 3, JCS_RGB, card.samples, 90, extras));

    const RunResult r = runProgram({"--quiet", dir.file("in.jpg"), dir.file("out.jpg")});
    ASSERT_EQ(r.status, 0) << r.err;
    const JpegFacts out = jpegFacts(readFile(dir.file("out.jpg")));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.app1, (std::vector<std::string>{extras.app1[0], xmp, first, second}));
    EXPECT_EQ(out.comments, std::vector<std::string>{"the comment"});
    EXPECT_EQ(out.icc, extras.icc);
}

// 100,000 empty APP1 markers (a 400 KB file) before the picture: the program
// passes over them in one read of the file, holding no more than the file
// itself (before, every marker was kept in a list, at 14 to 22 times the
// file's size), and writes none of them.
TEST(KelvoEnhanceJpegMetadata, ManyMarkersCostNoMoreThanTheFile) {
    TempDir dir;
    const std::string plain = colourJpeg(64, 48);
    std::string markers;
    for (int i = 0; i < 100000; ++i) markers += std::string("\xFF\xE1\x00\x02", 4);
    const std::string crowded = plain.substr(0, 2) + markers + plain.substr(2);
    writeFile(dir.file("plain.jpg"), plain);
    writeFile(dir.file("crowded.jpg"), crowded);
    const RunResult base = runProgram({"--quiet", dir.file("plain.jpg"), dir.file("plain-out.jpg")});
    ASSERT_EQ(base.status, 0) << base.err;
    const RunResult r = runProgram({"--quiet", dir.file("crowded.jpg"), dir.file("out.jpg")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.peakKiB - base.peakKiB, 3 * static_cast<long>(crowded.size()) / 1024) << "peak " << r.peakKiB;
    EXPECT_EQ(readFile(dir.file("out.jpg")), readFile(dir.file("plain-out.jpg")));
}

// A colour JPEG comes out with the colour sampling it came with (4:4:4 stays
// 4:4:4); a PPM gets the encoder's 4:2:0.
TEST(KelvoEnhanceJpegMetadata, ColourSamplingIsKept) {
    TempDir dir;
    const Rgb8 card = testCard(64, 48);
    using Sampling = std::vector<std::pair<int, int>>;
    const struct {
        const char* name;
        Sampling sampling;
    } cases[] = {{"4:4:4", {{1, 1}, {1, 1}, {1, 1}}}, {"4:2:2", {{2, 1}, {1, 1}, {1, 1}}},
                 {"4:2:0", {{2, 2}, {1, 1}, {1, 1}}}, {"4:4:0", {{1, 2}, {1, 1}, {1, 1}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JpegExtras extras;
        for (int k = 0; k < 3; ++k) {
            extras.sampling[k][0] = c.sampling[k].first;
            extras.sampling[k][1] = c.sampling[k].second;
        }
        writeFile(dir.file("in.jpg"), jpegBytes(64, 48, 3, JCS_RGB, card.samples, 90, extras));
        ASSERT_EQ(jpegFacts(readFile(dir.file("in.jpg"))).sampling, c.sampling);
        const RunResult r = runProgram({"--quiet", dir.file("in.jpg"), dir.file("out.jpg")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(jpegFacts(readFile(dir.file("out.jpg"))).sampling, c.sampling);
    }
    writeFile(dir.file("in.ppm"), ppm8(card));
    ASSERT_EQ(runProgram({"--quiet", dir.file("in.ppm"), dir.file("out.jpg")}).status, 0);
    EXPECT_EQ(jpegFacts(readFile(dir.file("out.jpg"))).sampling, (Sampling{{2, 2}, {1, 1}, {1, 1}}));
}

// The table number of a component is checked by the decoder only for the
// components in its scans. A file whose first component has no scan and names
// table 4 (beyond the four there are) gets no quality estimate, instead of one
// read from whatever lies beyond the tables.
TEST(KelvoEnhanceJpeg, TableNumberOfAComponentWithoutAScanIsChecked) {
    TempDir dir;
    const Rgb8 card = testCard(32, 24);
    JpegExtras extras;
    extras.scanPerComponent = true;
    std::string j = jpegBytes(32, 24, 3, JCS_RGB, card.samples, 60, extras);
    // The frame header's first component names table 4; its scan is cut out.
    const size_t sof = j.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    j[sof + 12] = 4;
    const size_t sos = j.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    ASSERT_EQ(j[sos + 5], j[sof + 10]);  // the first scan is the first component's
    size_t end = sos + 2 + ((static_cast<unsigned char>(j[sos + 2]) << 8) | static_cast<unsigned char>(j[sos + 3]));
    while (end + 1 < j.size() && !(static_cast<unsigned char>(j[end]) == 0xFF && j[end + 1] != 0 &&
                                   (static_cast<unsigned char>(j[end + 1]) < 0xD0 ||
                                    static_cast<unsigned char>(j[end + 1]) > 0xD7)))
        ++end;
    j.erase(sos, end - sos);
    writeFile(dir.file("in.jpg"), j);
    const RunResult r = runProgram({dir.file("in.jpg"), dir.file("out.ppm")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("JPEG quality"), std::string::npos) << r.err;
    EXPECT_EQ(parsePpm8(readFile(dir.file("out.ppm"))).width, 32);
    // The same file with table 0 named: its quality is read.
    j[sof + 12] = 0;
    writeFile(dir.file("in.jpg"), j);
    const RunResult named = runProgram({dir.file("in.jpg"), dir.file("out.ppm")});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_NE(named.err.find("JPEG quality 60"), std::string::npos) << named.err;
}

// ---- memory ---------------------------------------------------------------------------

// A small file of a large picture (a 4096 x 4096 JPEG of one grey, 100 KB) is
// refused from its header when its run would need more memory than the
// limit: one line naming the file, the size and the limit, exit status 1, no
// output, and no more memory than the program's start. The need counts the
// threads the run would have.
TEST(KelvoEnhanceFailures, MemoryLimitIsCheckedBeforeDecoding) {
    TempDir dir;
    const int side = 4096;
    writeFile(dir.file("big.jpg"),
              jpegBytes(side, side, 3, JCS_RGB, std::vector<unsigned char>(size_t(side) * side * 3, 128), 75));
    auto refused = [&](const char* threads) {
        const RunResult r = runProgram({"--max-memory", "100", dir.file("big.jpg"), dir.file("out.jpg")},
                                       [threads] { ::setenv("OMP_NUM_THREADS", threads, 1); });
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(dir.file("big.jpg") + ": a 4096 x 4096 image needs about "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::string(" on ") + threads + " thread"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("more than the limit of 100 MiB (--max-memory sets it"), std::string::npos) << r.err;
        EXPECT_LT(r.peakKiB, 60 * 1024);
        double mib = 0;
        const size_t at = r.err.find("needs about ");
        if (at != std::string::npos) std::sscanf(r.err.c_str() + at, "needs about %lf", &mib);
        return mib;
    };
    const double one = refused("1"), many = refused("64");
    EXPECT_GT(one, 100);
    EXPECT_GT(many, one + 63 * 2);
    EXPECT_EQ(dir.names(), std::set<std::string>{"big.jpg"});
    // --help names the option and its default.
    const std::string help = dir.file("help.txt");
    ASSERT_EQ(runProgram({"--help"}, fromAndTo("", help)).status, 0);
    EXPECT_NE(readFile(help).find("--max-memory MIB"), std::string::npos);
    EXPECT_NE(readFile(help).find("(default 4096)"), std::string::npos);
}

// ---- standard input and output ---------------------------------------------------------

// "-" reads the picture from standard input and writes the result to standard
// output, in the input's format: the same bytes as through files.
TEST(KelvoEnhanceInputs, DashIsStandardInputAndOutput) {
    TempDir dir;
    writeFile(dir.file("in.jpg"), colourJpeg(48, 32));
    writeFile(dir.file("in.ppm"), ppm8(testCard(48, 32)));
    for (const char* ext : {"jpg", "ppm"}) {
        SCOPED_TRACE(ext);
        const std::string in = dir.file(std::string("in.") + ext), out = dir.file(std::string("out.") + ext);
        ASSERT_EQ(runProgram({"--quiet", in, out}).status, 0);
        RunResult r = runProgram({"--quiet", "-", "-"}, fromAndTo(in, dir.file("piped")));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(readFile(dir.file("piped")) == readFile(out));
        // Named in the report as what they are.
        r = runProgram({"-", "-"}, fromAndTo(in, dir.file("piped")));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.rfind("standard input: 48 x 32", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("wrote standard output"), std::string::npos) << r.err;
    }
}

// ---- noise ------------------------------------------------------------------------------

// The noise figure is the library's measure of the luma noise; the report
// says what Gaussian noise would measure the same. On flat grey with Gaussian
// noise of a known sigma in the luma (the same in R, G and B) it gives that
// sigma back, to within a tenth.
TEST(KelvoEnhanceDenoise, NoiseFigureNamesTheGaussianSigma) {
    TempDir dir;
    for (const double sigma : {8.0, 12.0, 20.0, 30.0}) {
        SCOPED_TRACE(sigma);
        Rgb8 grey{256, 256, std::vector<unsigned char>(256 * 256 * 3)};
        std::mt19937 gen(static_cast<unsigned>(sigma));
        std::normal_distribution<double> noise(0.0, sigma);
        for (size_t i = 0; i < grey.samples.size(); i += 3) {
            const double v = std::round(128 + noise(gen));
            grey.samples[i] = grey.samples[i + 1] = grey.samples[i + 2] =
                static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        writeFile(dir.file("grey.ppm"), ppm8(grey));
        const RunResult r = runProgram({"--denoise", "0", dir.file("grey.ppm"), dir.file("out.ppm")});
        ASSERT_EQ(r.status, 0) << r.err;
        double reported = 0;
        const size_t at = r.err.find("as Gaussian luma noise of sigma ");
        ASSERT_NE(at, std::string::npos) << r.err;
        std::sscanf(r.err.c_str() + at, "as Gaussian luma noise of sigma %lf", &reported);
        EXPECT_NEAR(reported, sigma, 0.1 * sigma) << r.err;
    }
}

// Gravel (a crop of a real photo of dense stones, in data/): at full size its
// texture measures like noise of sigma 7, and at half size it grows, so the
// two-scale measurement takes even strong added noise for texture. Its colour
// differences tell the two apart: clean, the photo is left alone; with
// Gaussian noise added to each channel it is denoised, tuned to that noise,
// and comes out much closer to the clean photo.
TEST(KelvoEnhanceDenoise, NoisyDenseTextureIsDenoised) {
    TempDir dir;
    const std::string pgm = readFile(kDataDir + "/gravel.pgm");
    const std::string head = "P5\n128 128\n255\n";
    ASSERT_EQ(pgm.substr(0, head.size()), head);
    Rgb8 gravel{128, 128, {}};
    for (size_t i = head.size(); i < pgm.size(); ++i) gravel.samples.insert(gravel.samples.end(), 3, pgm[i]);
    ASSERT_EQ(gravel.samples.size(), 128u * 128u * 3u);
    writeFile(dir.file("clean.ppm"), ppm8(gravel));
    RunResult r = runProgram(concat(kNeutral, {dir.file("clean.ppm"), dir.file("out.ppm")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("denoise: off (chosen from the noise: mostly fine texture"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("so the measurement is texture"), std::string::npos) << r.err;
    EXPECT_GT(psnr(loadPpm(dir.file("out.ppm")), gravel), 45.0);
    for (const double sigma : {10.0, 15.0, 25.0}) {
        SCOPED_TRACE(sigma);
        const Rgb8 noisy = withNoise(gravel, sigma, 5);
        writeFile(dir.file("noisy.ppm"), ppm8(noisy));
        r = runProgram(concat(kNeutral, {dir.file("noisy.ppm"), dir.file("out.ppm")}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("so the measurement is noise on texture"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("denoise: non-local, strength 0.60 for noise"), std::string::npos) << r.err;
        // Tuned to the noise: 0.43 sigma measured in the luma, far below the
        // full-size figure that counts the stones too.
        const NoiseReport n = noiseReport(r.err);
        EXPECT_NEAR(n.tuned, 0.43 * sigma, 0.15 * 0.43 * sigma) << r.err;
        EXPECT_GT(psnr(loadPpm(dir.file("out.ppm")), gravel), psnr(noisy, gravel) + 3.0);
    }
}

}  // namespace
