#!/usr/bin/env python3
"""Non-local denoising of real photos against a reference build (not run by CI).

Every photo (the shipped ones and every real colour photo of python3-skimage
and opencv-doc found here: 27) gets Gaussian noise of sigma 15, 25 and 50 (one
fixed seed per photo and sigma); the shipped photo also runs as it is. Each
noisy image goes through vkKelvoRgb3 with neutral tone settings and non-local
denoising (denoiseMode 1, strength --strength, the noise record from
vkDenoiseEstNoise), once with --lib and once with --ref-lib, each library in a
process of its own. Printed per image: the share of samples that are identical,
the largest difference in levels, and the PSNR of both results against the
clean photo; then per sigma the mean PSNR of each library and the largest drop
of one image, and whether the results are equivalent: each sigma's mean within
0.02 dB of the reference's and no image more than 0.1 dB below its reference.

Usage (Debian's python3, where python3-opencv installs):
  /usr/bin/python3 scripts/quality_denoise.py --lib build/release/libkelvo.so --ref-lib OLD/libkelvo.so
"""
import argparse
import ctypes
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_bench import Job, Kelvo  # noqa: E402  (the job record and the library with heap callbacks)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIGMAS = (15, 25, 50)


# Real colour photos of opencv-doc's examples (logos, drawings, charts, a
# painting and grey or near-grey pictures left out).
OPENCV_PHOTOS = ("baboon.jpg", "fruits.jpg", "HappyFish.jpg", "aero1.jpg", "aero3.jpg", "aloeL.jpg", "apple.jpg",
                 "board.jpg", "building.jpg", "butterfly.jpg", "ela_original.jpg", "graf1.png", "home.jpg",
                 "leuvenA.jpg", "licenseplate_motion.jpg", "messi5.jpg", "orange.jpg", "pca_test1.jpg",
                 "rubberwhale1.png", "smarties.png", "squirrel_cls.jpg", "stuff.jpg")


def photo_paths():
    """The shipped photo first, then the real colour photos of the installed packages."""
    paths = [os.path.join(ROOT, "data", "coffee.jpg"), os.path.join(ROOT, "data", "chelsea.ppm")]
    import skimage
    sk = os.path.join(os.path.dirname(skimage.__file__), "data")
    paths += [os.path.join(sk, n) for n in ("astronaut.png", "rocket.jpg", "motorcycle_left.png")]
    cv = "/usr/share/doc/opencv-doc/examples/data"
    paths += [os.path.join(cv, n) for n in OPENCV_PHOTOS]
    missing = [p for p in paths if not os.path.exists(p)]
    if missing:
        sys.exit("missing photos: %s (python3-skimage, opencv-doc)" % ", ".join(missing))
    return paths


def read_rgb(path):
    import cv2
    img = cv2.imread(path, cv2.IMREAD_COLOR)
    h, w = img.shape[:2]
    return np.ascontiguousarray(cv2.cvtColor(img, cv2.COLOR_BGR2RGB)[: h & ~1, : w & ~1])


def cases():
    """(name, clean, noisy) for every photo and sigma; the shipped photo also without added noise."""
    out = []
    for i, path in enumerate(photo_paths()):
        clean = read_rgb(path)
        name = os.path.splitext(os.path.basename(path))[0]
        if i == 0:
            out.append((name + " as shipped", clean, clean))
        for s in SIGMAS:
            rng = np.random.default_rng(1000 * i + s)
            noisy = np.clip(np.rint(clean.astype(np.float64) + rng.normal(0, s, clean.shape)), 0, 255)
            out.append(("%s sigma %d" % (name, s), clean, noisy.astype(np.uint8)))
    return out


def denoise(kelvo, src, strength):
    lib = kelvo.lib
    h, w, _ = src.shape
    src = np.ascontiguousarray(src)
    noise = (ctypes.c_float * 6)()
    copy = src.copy()
    if lib.vkDenoiseEstNoise(copy.ctypes.data_as(ctypes.c_void_p), 1, w * 3, w, h, noise) != 1:
        raise RuntimeError("vkDenoiseEstNoise")
    dst = np.empty_like(src)
    job = Job(1, src.ctypes.data, w * 3, dst.ctypes.data, w * 3, w, h, 1, ctypes.cast(kelvo.alloc, ctypes.c_void_p),
              ctypes.cast(kelvo.free, ctypes.c_void_p), None, None)
    f = ctypes.c_float
    # Neutral tone settings (they change nothing), then denoise strength, the
    # noise record, no detail restore, no JPEG stage, non-local mode.
    neutral = [0.0, 50.0, 0.0, 0.0, 0.0, 0.0, 0.0, 16.0, 1.0, 1.0, 1.0, 0.0, 50.0, 1.0, 1.0, 0.0]
    rc = lib.vkKelvoRgb3(ctypes.byref(job), 0, *[f(v) for v in neutral], f(strength), noise, f(0.0), f(0.0), 1)
    if rc != 1:
        raise RuntimeError("vkKelvoRgb3 %d" % rc)
    return dst


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 10 * np.log10(255.0 ** 2 / mse) if mse > 0 else float("inf")


def run_one(lib_path, out_dir, strength):
    kelvo = Kelvo(os.path.abspath(lib_path))
    for k, (_, _, noisy) in enumerate(cases()):
        np.save(os.path.join(out_dir, "%02d.npy" % k), denoise(kelvo, noisy, strength))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lib", default=os.path.join(ROOT, "build", "release", "libkelvo.so"))
    ap.add_argument("--ref-lib", required=True, help="the build the results are compared with")
    ap.add_argument("--strength", type=float, default=0.6, help="denoise strength (the example's for noisy photos)")
    ap.add_argument("--run-one", nargs=2, metavar=("LIB", "DIR"), help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.run_one:
        return run_one(a.run_one[0], a.run_one[1], a.strength)
    with tempfile.TemporaryDirectory() as tmp:
        dirs = []
        for i, lib in enumerate((a.lib, a.ref_lib)):
            d = os.path.join(tmp, str(i))
            os.mkdir(d)
            subprocess.run([sys.executable, __file__, "--ref-lib", lib, "--strength", str(a.strength),
                            "--run-one", lib, d], check=True)
            dirs.append(d)
        print("| image | identical | most levels apart | PSNR new | PSNR reference |")
        print("|---|---|---|---|---|")
        per_sigma = {sg: [] for sg in SIGMAS}  # (new, reference) PSNR per noisy image
        worst_share, worst_diff = 1.0, 0
        for k, (name, clean, _) in enumerate(cases()):
            new = np.load(os.path.join(dirs[0], "%02d.npy" % k))
            ref = np.load(os.path.join(dirs[1], "%02d.npy" % k))
            diff = np.abs(new.astype(np.int32) - ref.astype(np.int32))
            share = float(np.mean(diff == 0))
            p_new, p_ref = psnr(new, clean), psnr(ref, clean)
            worst_share, worst_diff = min(worst_share, share), max(worst_diff, int(diff.max()))
            for sg in SIGMAS:
                if name.endswith("sigma %d" % sg):
                    per_sigma[sg].append((p_new, p_ref))
            print("| %s | %.3f %% | %d | %.3f | %.3f |" % (name, 100 * share, diff.max(), p_new, p_ref))
        print()
        print("| sigma | images | mean PSNR new | mean PSNR reference | difference | largest drop of one image |")
        print("|---|---|---|---|---|---|")
        ok = True
        for sg, pairs in per_sigma.items():
            mean_new = sum(p for p, _ in pairs) / len(pairs)
            mean_ref = sum(r for _, r in pairs) / len(pairs)
            drop = max(r - p for p, r in pairs)
            ok = ok and abs(mean_new - mean_ref) <= 0.02 and drop <= 0.1
            print("| %d | %d | %.4f | %.4f | %+.4f | %.4f |" % (sg, len(pairs), mean_new, mean_ref, mean_new - mean_ref,
                                                              drop))
        print("least identical share %.3f %%, most levels apart %d" % (100 * worst_share, worst_diff))
        print("equivalent (each mean within 0.02 dB, no image more than 0.1 dB below): %s" % ("yes" if ok else "NO"))
        return 0 if ok else 1

if __name__ == "__main__":
    sys.exit(main())
