#!/usr/bin/env python3
"""Per-core speed of kelvo against the tools a user would otherwise pick.

Not part of CI. Needs python3-opencv, numpy and ffmpeg (Debian packages) and a
built libkelvo.so. Same 3-megapixel image for every tool, one thread each (or
all threads with --threads 0), best of --runs wall times:

  non-local denoise: vkKelvoRgb3 with the example's defaults and denoiseMode 1,
      against OpenCV's fastNlMeansDenoisingColored and ffmpeg's dctdnoiz, on
      the photo with Gaussian noise of sigma 25;
  de-JPEG: vkDeJpeg (quality 30, 4:2:2, 64 shifts) against ffmpeg's spp=6
      (64 shifts, constant quantiser 10), on the photo compressed at quality 30.

Usage (Debian's python3, where python3-opencv installs):
  /usr/bin/python3 scripts/peer_bench.py [--lib build/dev/libkelvo.so] [--threads 1] [--runs 2]
      [--job all|denoise|dejpeg]
"""
import argparse
import ctypes
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

W, H = 2000, 1500

# The example program's defaults (examples/kelvo_enhance_defaults.h).
DEFAULTS = dict(detailMode=0, localContrast=0.15, localContrastSize=64, midBoost=0.3, tone=0.15, headroom=0.0,
                floor=0.0, detailRange=0.1, detailSize=16, detailExponent=1.0, detailGain=1.15, sharpen=1.2,
                satContrast=0.0, satContrastSize=64, saturation=1.05, satExponent=0.97, hueShift=0.0, denoise=0.2,
                detailRestore=0.3, jpeg=0.0)


def photo():
    """Gradients, discs with hard edges, fine texture (as the C++ benchmarks' photo)."""
    y, x = np.mgrid[0:H, 0:W].astype(np.float32)
    fx, fy = x / W, y / H
    rgb = np.stack([40 + 160 * fx, 60 + 120 * fy, 180 - 120 * fx * fy], axis=-1)
    dx, dy = x % 1300 - 650, y % 1100 - 550
    disc = dx * dx + dy * dy < 300 * 300
    rgb[disc] = (220, 150, 60)
    rgb += (12 * np.sin(0.37 * x) * np.sin(0.23 * y))[..., None]
    rng = np.random.default_rng(3)
    rgb += rng.normal(0, 3, rgb.shape)
    return np.clip(np.round(rgb), 0, 255).astype(np.uint8)


def best(fn, runs):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


class Kelvo:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.libc = ctypes.CDLL(None)
        self.libc.malloc.restype = ctypes.c_void_p
        self.libc.malloc.argtypes = [ctypes.c_size_t]
        self.libc.free.argtypes = [ctypes.c_void_p]
        self.alloc = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p)(
            lambda n, u: self.libc.malloc(n))
        self.free = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)(lambda p, u: self.libc.free(p))

    def enhance(self, src, denoise_mode):
        class Job(ctypes.Structure):
            _fields_ = [("format", ctypes.c_int), ("src", ctypes.c_void_p), ("srcStep", ctypes.c_int),
                        ("dst", ctypes.c_void_p), ("dstStep", ctypes.c_int), ("width", ctypes.c_int),
                        ("height", ctypes.c_int), ("scale", ctypes.c_int), ("alloc", ctypes.c_void_p),
                        ("free", ctypes.c_void_p), ("progress", ctypes.c_void_p), ("user", ctypes.c_void_p)]
        h, w, _ = src.shape
        src = np.ascontiguousarray(src)
        noise = (ctypes.c_float * 6)()
        copy = src.copy()
        rc = self.lib.vkDenoiseEstNoise(copy.ctypes.data_as(ctypes.c_void_p), 1, w * 3, w, h, noise)  # RGB8
        if rc != 1:  # KELVO_OK
            raise RuntimeError(f"vkDenoiseEstNoise {rc}")
        dst = np.empty_like(src)
        job = Job(1, src.ctypes.data, w * 3, dst.ctypes.data, w * 3, w, h, 1,
                  ctypes.cast(self.alloc, ctypes.c_void_p), ctypes.cast(self.free, ctypes.c_void_p), None, None)
        d = DEFAULTS
        f = ctypes.c_float
        args = [ctypes.byref(job), d["detailMode"]] + [f(d[k]) for k in (
            "localContrast", "localContrastSize", "midBoost", "tone", "headroom", "floor", "detailRange",
            "detailSize", "detailExponent", "detailGain", "sharpen", "satContrast", "satContrastSize",
            "saturation", "satExponent", "hueShift", "denoise")] + [noise, f(d["detailRestore"]), f(d["jpeg"]),
                                                                     denoise_mode]

        def run():
            self._check(self.lib.vkKelvoRgb3(*args))
            return dst  # the closure keeps the output buffer alive for every call
        return run

    def dejpeg(self, pixels):
        h, w, _ = pixels.shape
        work = pixels.copy()

        def run():
            work[...] = pixels
            n = self.lib.vkDeJpeg(0, work.ctypes.data_as(ctypes.c_void_p), 3, w * 3, w, h, 30, 1, 1, 0)
            if n != 64:
                raise RuntimeError(f"vkDeJpeg {n}")
        return run

    @staticmethod
    def _check(rc):
        if rc != 1:  # KELVO_OK
            raise RuntimeError(f"vkKelvoRgb3 {rc}")


def ffmpeg_time(args, threads):
    """Wall time of an ffmpeg filter run to the null muxer."""
    cmd = ["ffmpeg", "-nostdin", "-v", "error", "-threads", str(threads), "-filter_threads", str(threads)] + args + [
        "-f", "null", "-"]
    t0 = time.perf_counter()
    subprocess.run(cmd, check=True)
    return time.perf_counter() - t0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lib", default=os.path.join(os.path.dirname(__file__), "..", "build", "dev", "libkelvo.so"))
    ap.add_argument("--threads", type=int, default=1, help="0: all processors")
    ap.add_argument("--runs", type=int, default=2)
    ap.add_argument("--job", choices=("all", "denoise", "dejpeg"), default="all",
                    help="run only one of the comparisons")
    a = ap.parse_args()
    threads = a.threads if a.threads > 0 else os.cpu_count()
    os.environ["OMP_NUM_THREADS"] = str(threads)  # read when libgomp loads, below
    import cv2
    cv2.setNumThreads(threads)
    kelvo = Kelvo(a.lib)
    mp = W * H / 1e6

    img = photo()
    noisy = np.clip(img.astype(np.float32) + np.random.default_rng(7).normal(0, 25, img.shape), 0, 255).astype(
        np.uint8)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        if a.job in ("all", "denoise"):
            noisy_png = os.path.join(tmp, "noisy.png")
            cv2.imwrite(noisy_png, cv2.cvtColor(noisy, cv2.COLOR_RGB2BGR))
            t_k = best(kelvo.enhance(noisy, 1), a.runs)
            bgr = cv2.cvtColor(noisy, cv2.COLOR_RGB2BGR)
            t_cv = best(lambda: cv2.fastNlMeansDenoisingColored(bgr, None, 25, 25, 7, 21), a.runs)
            t_dct = min(ffmpeg_time(["-i", noisy_png, "-vf", "dctdnoiz=sigma=25"], threads) for _ in range(a.runs))
            rows.append(("non-local denoise, sigma 25", t_k,
                         [("OpenCV NL-means colour", t_cv), ("ffmpeg dctdnoiz", t_dct)]))
        if a.job == "denoise":
            return print_rows(rows, threads, a.runs, mp)

        jpg = os.path.join(tmp, "q30.jpg")
        cv2.imwrite(jpg, cv2.cvtColor(img, cv2.COLOR_RGB2BGR), [cv2.IMWRITE_JPEG_QUALITY, 30])
        decoded = cv2.cvtColor(cv2.imread(jpg), cv2.COLOR_BGR2RGB)
        t_dj = best(kelvo.dejpeg(decoded), a.runs)
        # spp filters nothing without a quantiser, and reads none from a JPEG:
        # a constant one is given (the work does not depend on its value).
        t_spp = min(ffmpeg_time(["-i", jpg, "-vf", "spp=quality=6:qp=10"], threads) for _ in range(a.runs))
        rows.append(("de-JPEG q30, 64 shifts", t_dj, [("ffmpeg spp=6 (qp 10)", t_spp)]))

    return print_rows(rows, threads, a.runs, mp)


def print_rows(rows, threads, runs, mp):
    print(f"threads {threads}, {W} x {H}, best of {runs}")
    print("| job | kelvo MP/s | peer | peer MP/s | ratio |")
    print("|---|---|---|---|---|")
    for job, t_k, peers in rows:
        for name, t in peers:
            print(f"| {job} | {mp / t_k:.2f} | {name} | {mp / t:.2f} | {t / t_k:.2f}x |")


if __name__ == "__main__":
    sys.exit(main())
