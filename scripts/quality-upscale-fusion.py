#!/usr/bin/python3
"""Quality of the single-image 2x upscaler and of the multi-frame fusion cores.

Makes the inputs from python3-skimage's photographs, runs the measuring program
kelvo_quality_upscale_fusion (built with the benchmarks) on them and prints two
tables:

1. 2x upscaling: each colour photo is blurred (Gaussian sigma 0.8, or the sigma
   given with --blur) and decimated keeping the even samples, so low-resolution sample x sits at 2x. The result of
   upscale2X_8u_P3 at a few strengths, of the plain phase filters and of OpenCV's
   bicubic and Lanczos-4 on the same co-sited geometry (warpAffine, scale 2, no
   offset) is compared with the photo's luma: PSNR-Y and SSIM-Y without a
   16-pixel border, per photo and mean, and the time per call (one thread).
2. Fusion: five-frame windows cut from one photo, static or panning by (dx, dy)
   per frame, with seeded Gaussian noise of sigma 3, 5 and 10 on all three planes.
   fuseFramesMC_8u_P3 (preSharpen 1.0, baseWeight 0.3, chromaWeight 0.5, slots
   {3, 3}, temporalBias 0.65, search ranges 4) and fuseFrames_8u_P3 /
   fuseFrames_16s_P3 (baseWeight 0.3, four slots) over a sweep of noise levels;
   PSNR-Y of the inner region (16-sample border left out) against the clean
   centre, the noisy centre's PSNR, and the gain at the best noise level.

Usage: scripts/quality-upscale-fusion.py [--blur SIGMA] [--upscaling-only] [build directory]   (default build/dev)
A larger --blur shows how the comparison moves when the low-resolution images are
softer than the bar's sigma 0.8 (the bar is stated for 0.8).
Installs python3-skimage, python3-opencv and python3-numpy with apt-get when
missing (needs root for that).
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

PACKAGES = {"numpy": "python3-numpy", "cv2": "python3-opencv", "skimage": "python3-skimage"}


def ensure_packages():
    missing = []
    for module, package in PACKAGES.items():
        try:
            __import__(module)
        except ImportError:
            missing.append(package)
    if missing:
        print("installing " + " ".join(missing), flush=True)
        subprocess.check_call(["apt-get", "install", "-y"] + missing)


ensure_packages()

import cv2  # noqa: E402
import numpy as np  # noqa: E402
from skimage import data  # noqa: E402
from skimage.metrics import structural_similarity  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BORDER = 16
PHOTOS = ["astronaut", "chelsea", "coffee", "rocket", "motorcycle_left"]
STRENGTHS = [1.0, 2.0, 4.0, 8.0, 16.0]
SIGMAS = [3.0, 5.0, 10.0]
NOISE_LEVELS = [2.0, 3.0, 5.0, 8.0, 12.0, 18.0, 25.0, 35.0, 50.0]
SHIFTS = [(0, 0), (2, 1), (2, 0), (2, 2), (1, 0)]
# Bars at sigma 5: minimum gain in dB per core and shift (absent: no bar).
BARS = {
    "fusemc": {(0, 0): 3.0, (2, 1): 2.0},
    "fuse8": {(2, 0): 1.0, (2, 2): 1.0, (1, 0): 1.0},
    "fuse16": {(2, 0): 1.0, (2, 2): 1.0, (1, 0): 1.0},
}
CORE_NAMES = {"fusemc": "fuseFramesMC_8u_P3", "fuse8": "fuseFrames_8u_P3", "fuse16": "fuseFrames_16s_P3"}
FUSION_W, FUSION_H = 320, 240


def to_ycbcr(rgb):
    """Full-range BT.601 Y, Cb, Cr as float planes."""
    r, g, b = (rgb[..., i].astype(np.float64) for i in range(3))
    y = 0.299 * r + 0.587 * g + 0.114 * b
    cb = 128.0 - 0.168736 * r - 0.331264 * g + 0.5 * b
    cr = 128.0 + 0.5 * r - 0.418688 * g - 0.081312 * b
    return [y, cb, cr]


def to_u8(plane):
    return np.clip(np.rint(plane), 0, 255).astype(np.uint8)


def psnr(a, b, peak=255.0):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return float("inf") if mse == 0 else 10.0 * np.log10(peak * peak / mse)


def inner(a):
    return a[BORDER:-BORDER, BORDER:-BORDER]


def run_program(program, mode, w, h, payload, value, out_bytes, workdir):
    src = os.path.join(workdir, "in.raw")
    dst = os.path.join(workdir, "out.raw")
    with open(src, "wb") as f:
        f.write(payload)
    res = subprocess.run([program, mode, str(w), str(h), src, dst, repr(float(value))],
                         check=True, capture_output=True, text=True)
    info = dict(line.split() for line in res.stdout.split("\n") if line.strip())
    with open(dst, "rb") as f:
        out = f.read()
    if len(out) != out_bytes:
        raise RuntimeError(f"{mode}: expected {out_bytes} bytes, got {len(out)}")
    return out, float(info["ms"]), int(info["result"])


def opencv_up(plane, interpolation):
    h, w = plane.shape
    m = np.array([[2.0, 0.0, 0.0], [0.0, 2.0, 0.0]])
    return cv2.warpAffine(plane, m, (2 * w, 2 * h), flags=interpolation, borderMode=cv2.BORDER_REPLICATE)


def measure_upscaling(program, workdir, blur):
    methods = [f"upscale s={s:g}" for s in STRENGTHS] + ["phase filters", "OpenCV bicubic", "OpenCV Lanczos-4"]
    rows = {m: [] for m in methods}
    times = {m: [] for m in methods}
    for name in PHOTOS:
        rgb = data.stereo_motorcycle()[0] if name == "motorcycle_left" else getattr(data, name)()
        h2, w2 = rgb.shape[0] // 2 * 2, rgb.shape[1] // 2 * 2
        planes = [p[:h2, :w2] for p in to_ycbcr(rgb[:h2, :w2, :3])]
        truth_y = to_u8(planes[0])
        low = [to_u8(cv2.GaussianBlur(p, (0, 0), blur, borderType=cv2.BORDER_REFLECT_101)[::2, ::2]) for p in planes]
        h, w = low[0].shape
        payload = b"".join(p.tobytes() for p in low)
        results = {}
        for s in STRENGTHS + [0.0]:
            out, ms, rc = run_program(program, "upscale", w, h, payload, s, 12 * w * h, workdir)
            if rc != 1:
                raise RuntimeError(f"upscale2X_8u_P3 returned {rc}")
            key = f"upscale s={s:g}" if s > 0 else "phase filters"
            results[key] = (np.frombuffer(out, np.uint8)[:4 * w * h].reshape(2 * h, 2 * w), ms)
        cv2.setNumThreads(1)
        for key, flag in (("OpenCV bicubic", cv2.INTER_CUBIC), ("OpenCV Lanczos-4", cv2.INTER_LANCZOS4)):
            t0 = time.perf_counter()
            ups = [opencv_up(p, flag) for p in low]
            results[key] = (ups[0], (time.perf_counter() - t0) * 1000.0)
        for key in methods:
            y, ms = results[key]
            a, b = inner(y).astype(np.float64), inner(truth_y).astype(np.float64)
            rows[key].append((psnr(a, b), structural_similarity(a, b, data_range=255.0)))
            times[key].append(ms / (4.0 * w * h / 1e6))
        print(f"  {name}: {w} x {h} -> {2 * w} x {2 * h}", flush=True)

    print()
    print(f"2x upscaling (blur sigma {blur:g}): PSNR-Y dB / SSIM-Y (16-pixel border left out); "
          "time in ms per output megapixel, Y+Cb+Cr")
    head = f"{'method':<18}" + "".join(f"{n:>18}" for n in PHOTOS) + f"{'mean':>18}{'ms/MP':>9}"
    print(head)
    print("-" * len(head))
    means = {}
    for key in methods:
        vals = rows[key]
        mp = float(np.mean([v[0] for v in vals]))
        ms = float(np.mean([v[1] for v in vals]))
        means[key] = mp
        cells = "".join(f"{p:>11.3f}/{s:.4f}" for p, s in vals)
        print(f"{key:<18}{cells}{mp:>11.3f}/{ms:.4f}{np.mean(times[key]):>9.1f}")
    best = max((k for k in methods if k.startswith("upscale")), key=lambda k: means[k])
    ok = means[best] >= means["OpenCV bicubic"]
    print(f"bar: best strength ({best}) mean PSNR-Y {means[best]:.3f} >= bicubic {means['OpenCV bicubic']:.3f}: "
          f"{'met' if ok else 'MISSED'}")
    return ok


def fusion_window(shift, sigma, seed):
    rgb = data.coffee()
    planes = to_ycbcr(rgb)
    dx, dy = shift
    x0, y0 = 150, 100
    clean, noisy = [], []
    rng = np.random.default_rng(seed)
    for t in range(-2, 3):
        ys, xs = y0 + t * dy, x0 + t * dx
        frame = [p[ys:ys + FUSION_H, xs:xs + FUSION_W] for p in planes]
        clean.append([to_u8(p) for p in frame])
        noisy.append([p + rng.normal(0.0, sigma, p.shape) for p in frame])
    return clean[2], noisy


def measure_fusion(program, workdir):
    w, h = FUSION_W, FUSION_H
    print()
    print(f"Fusion: five {w} x {h} frames of 'coffee', PSNR-Y dB of the inner region (16-sample border left out)")
    head = (f"{'core':<20}{'shift':>8}{'sigma':>6}{'noisy':>8}{'fused':>8}{'gain':>7}{'noiseLevel':>11}"
            f"{'ms':>8}  bar")
    print(head)
    print("-" * len(head))
    all_ok = True
    for core in ("fusemc", "fuse8", "fuse16"):
        for shift in SHIFTS:
            for si, sigma in enumerate(SIGMAS):
                clean, noisy = fusion_window(shift, sigma, 1000 + 17 * si + 5 * shift[0] + shift[1])
                ref = inner(clean[0])
                if core == "fuse16":
                    frames = [np.clip(np.rint(p * 128.0), 0, 32767).astype("<i2") for f in noisy for p in f]
                    scale, nbytes = 128.0, 2
                else:
                    frames = [to_u8(p) for f in noisy for p in f]
                    scale, nbytes = 1.0, 1
                centre = frames[6].astype(np.float64) / scale
                base = psnr(inner(centre), ref)
                payload = b"".join(p.tobytes() for p in frames)
                best = (-1.0, 0.0, 0.0)
                for level in NOISE_LEVELS:
                    out, ms, rc = run_program(program, core, w, h, payload, level * scale, 3 * w * h * nbytes, workdir)
                    if rc != 1:
                        raise RuntimeError(f"{CORE_NAMES[core]} returned {rc}")
                    dtype = "<i2" if core == "fuse16" else np.uint8
                    y = np.frombuffer(out, dtype)[:w * h].reshape(h, w).astype(np.float64) / scale
                    p = psnr(inner(y), ref)
                    if p > best[0]:
                        best = (p, level, ms)
                gain = best[0] - base
                bar = ""
                if sigma == 5.0 and shift in BARS[core]:
                    ok = gain >= BARS[core][shift]
                    all_ok &= ok
                    bar = f">= {BARS[core][shift]:g} dB {'met' if ok else 'MISSED'}"
                print(f"{CORE_NAMES[core]:<20}{str(shift):>8}{sigma:>6g}{base:>8.2f}{best[0]:>8.2f}{gain:>7.2f}"
                      f"{best[1] * scale:>11g}{best[2]:>8.1f}  {bar}", flush=True)
    print(f"fusion bars at sigma 5: {'all met' if all_ok else 'not all met'}")
    return all_ok


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(ROOT, "build", "dev"))
    ap.add_argument("--blur", type=float, default=0.8, help="Gaussian sigma before decimation (default 0.8)")
    ap.add_argument("--upscaling-only", action="store_true", help="leave the fusion table out")
    a = ap.parse_args()
    build = a.build
    program = os.path.join(build, "bench", "kelvo_quality_upscale_fusion")
    if not os.access(program, os.X_OK):
        sys.exit(f"{program} not found: configure with -DKELVO_BUILD_BENCH=ON and build "
                 "the target kelvo_quality_upscale_fusion")
    with tempfile.TemporaryDirectory() as workdir:
        ok_up = measure_upscaling(program, workdir, a.blur)
        ok_fu = True if a.upscaling_only else measure_fusion(program, workdir)
    return 0 if ok_up and ok_fu else 1


if __name__ == "__main__":
    sys.exit(main())
