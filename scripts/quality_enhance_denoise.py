#!/usr/bin/env python3
"""kelvo-enhance's automatic denoise choice on noisy real photos, against a
reference build of the program (not run by CI).

Every real colour photo found on the machine (the shipped ones, skimage's and
opencv-doc's photographs; a centre crop of at most --crop pixels each way) gets
Gaussian noise of sigma 15, 25 and 50 (a fixed seed per photo and sigma, so both
programs see the same noisy file). Each noisy photo goes through both programs
as an 8-bit PPM with the tone settings neutral, so only the automatic denoise
choice (and its detail restore) acts. Printed per image: what each program chose
and the PSNR of the noisy input and of both outputs against the clean photo;
then per sigma the mean PSNR and the worst output against its noisy input.

With --textured the photos are dense texture instead: 160-pixel crops of the
photos above where the noise measurement is mostly texture (fur, foliage,
stones, a building's facade; some halved, which makes their texture denser)
and of scikit-image's grey grass and gravel photos (as RGB), with noise of
sigma 8, 15 and 25 unless --sigmas says otherwise.

Usage (Debian's python3, where python3-opencv and python3-skimage install):
  /usr/bin/python3 scripts/quality_enhance_denoise.py \
      --ref REF/kelvo-enhance --ref-lib-dir REF [--new build/release/examples/kelvo-enhance] [--textured]
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile
import zlib

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIGMAS = (15, 25, 50)
NEUTRAL = ["--local-contrast", "0", "--tone", "0", "--detail-range", "0", "--detail-gain", "1", "--sharpen", "1",
           "--saturation", "1", "--saturation-exponent", "1", "--mid-boost", "0"]

# Real colour photographs (drawings, logos, renders, grey pictures, the second
# image of stereo pairs and microscope or telescope pictures left out).
OPENCV_PHOTOS = ("aero1.jpg", "aero3.jpg", "aloeL.jpg", "apple.jpg", "baboon.jpg", "board.jpg", "building.jpg",
                 "butterfly.jpg", "ela_original.jpg", "fruits.jpg", "graf1.png", "home.jpg", "left.jpg",
                 "leuvenA.jpg", "licenseplate_motion.jpg", "messi5.jpg", "orange.jpg", "pca_test1.jpg",
                 "rubberwhale1.png", "smarties.png", "squirrel_cls.jpg", "stuff.jpg", "sudoku.png")
SKIMAGE_PHOTOS = ("astronaut.png", "chelsea.png", "coffee.png", "motorcycle_left.png", "rocket.jpg")


def photo_paths():
    import skimage
    sk = os.path.join(os.path.dirname(skimage.__file__), "data")
    cv = "/usr/share/doc/opencv-doc/examples/data"
    paths = [os.path.join(cv, n) for n in OPENCV_PHOTOS] + [os.path.join(sk, n) for n in SKIMAGE_PHOTOS]
    missing = [p for p in paths if not os.path.exists(p)]
    if missing:
        sys.exit("missing photos: %s (python3-skimage, opencv-doc)" % ", ".join(missing))
    # Further photographs in the shared data folder that are not copies of these.
    known = {os.path.splitext(os.path.basename(p))[0] for p in paths}
    for p in sorted(glob.glob("/work/shared/data/*.jp*g") + glob.glob("/work/shared/data/*.p[np][gm]")):
        if os.path.splitext(os.path.basename(p))[0] not in known:
            paths.append(p)
            known.add(os.path.splitext(os.path.basename(p))[0])
    return paths


# Dense texture: (photo, scale, x, y) of a 160-pixel crop; grey photos as RGB.
TEXTURED = (("baboon.jpg", 1.0, 0, 320), ("baboon.jpg", 1.0, 320, 160), ("baboon.jpg", 0.5, 0, 0),
            ("board.jpg", 1.0, 160, 0), ("board.jpg", 0.5, 160, 0), ("aloeL.jpg", 0.5, 0, 0),
            ("aloeL.jpg", 0.5, 480, 0), ("building.jpg", 0.5, 0, 0), ("building.jpg", 1.0, 0, 160),
            ("squirrel_cls.jpg", 1.0, 320, 160), ("home.jpg", 1.0, 320, 160), ("butterfly.jpg", 0.5, 0, 0),
            ("chelsea.png", 1.0, 96, 0), ("chelsea.png", 0.5, 48, 0), ("grass.png", 1.0, 0, 0),
            ("grass.png", 0.5, 0, 0), ("gravel.png", 1.0, 0, 0), ("gravel.png", 0.5, 0, 0))


def textured_crops():
    import cv2
    import skimage
    sk = os.path.join(os.path.dirname(skimage.__file__), "data")
    cv = "/usr/share/doc/opencv-doc/examples/data"
    crops = []
    for name, scale, x, y in TEXTURED:
        path = os.path.join(cv, name) if os.path.exists(os.path.join(cv, name)) else os.path.join(sk, name)
        img = cv2.cvtColor(cv2.imread(path, cv2.IMREAD_COLOR), cv2.COLOR_BGR2RGB)
        if scale != 1.0:
            img = cv2.resize(img, None, fx=scale, fy=scale, interpolation=cv2.INTER_AREA)
        crops.append(("%s %g %d,%d" % (name, scale, x, y), np.ascontiguousarray(img[y:y + 160, x:x + 160])))
    return crops


def read_rgb(path, crop):
    import cv2
    img = cv2.imread(path, cv2.IMREAD_COLOR)
    h, w = img.shape[:2]
    ch, cw = min(h, crop), min(w, crop)
    y0, x0 = (h - ch) // 2, (w - cw) // 2
    return np.ascontiguousarray(cv2.cvtColor(img[y0:y0 + ch, x0:x0 + cw], cv2.COLOR_BGR2RGB))


def write_ppm(path, rgb):
    h, w, _ = rgb.shape
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(rgb.tobytes())


def read_ppm(path):
    data = open(path, "rb").read()
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    w, h = int(m.group(1)), int(m.group(2))
    return np.frombuffer(data[m.end():m.end() + w * h * 3], np.uint8).reshape(h, w, 3)


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 10 * np.log10(255.0 ** 2 / mse) if mse > 0 else float("inf")


def run(exe, lib_dir, src, dst):
    env = dict(os.environ)
    if lib_dir:
        env["LD_LIBRARY_PATH"] = lib_dir
    r = subprocess.run([exe] + NEUTRAL + [src, dst], env=env, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit("%s failed on %s: %s" % (exe, src, r.stderr))
    m = re.search(r"denoise: (non-local|bilateral), strength ([0-9.]+)", r.stderr)
    choice = "off" if m is None else "%s %s" % ("NL" if m.group(1) == "non-local" else "bil", m.group(2))
    noise = re.search(r"noise ([0-9.]+) \(8-bit steps\)[^,\n]*(?:, ([0-9.]+) at half size)?", r.stderr)
    return read_ppm(dst), choice, noise.group(0) if noise else ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--new", default=os.path.join(ROOT, "build", "release", "examples", "kelvo-enhance"))
    ap.add_argument("--new-lib-dir", default="", help="LD_LIBRARY_PATH for --new (default: its run path)")
    ap.add_argument("--ref", required=True, help="the kelvo-enhance the results are compared with")
    ap.add_argument("--ref-lib-dir", default="", help="LD_LIBRARY_PATH for --ref")
    ap.add_argument("--crop", type=int, default=384, help="largest side of the centre crop of each photo")
    ap.add_argument("--sigmas", default="", help="noise sigmas, comma-separated (default 15,25,50; 8,15,25 "
                    "with --textured)")
    ap.add_argument("--textured", action="store_true", help="dense-texture crops instead of the whole photos")
    a = ap.parse_args()
    sigmas = [int(x) for x in (a.sigmas or ("8,15,25" if a.textured else ",".join(map(str, SIGMAS)))).split(",")]
    photos = textured_crops() if a.textured else [(os.path.basename(p), read_rgb(p, a.crop)) for p in photo_paths()]
    rows = {s: [] for s in sigmas}
    print("| image | sigma | measured (new) | choice old | choice new | PSNR noisy | PSNR old | PSNR new |")
    print("|---|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as tmp:
        for name, clean in photos:
            for s in sigmas:
                rng = np.random.default_rng(zlib.crc32(name.encode()) + s)
                noisy = np.clip(np.rint(clean.astype(np.float64) + rng.normal(0, s, clean.shape)), 0, 255)
                noisy = noisy.astype(np.uint8)
                src = os.path.join(tmp, "noisy.ppm")
                write_ppm(src, noisy)
                old, c_old, _ = run(a.ref, a.ref_lib_dir, src, os.path.join(tmp, "old.ppm"))
                new, c_new, measured = run(a.new, a.new_lib_dir, src, os.path.join(tmp, "new.ppm"))
                p = (psnr(noisy, clean), psnr(old, clean), psnr(new, clean))
                rows[s].append((name,) + p)
                print("| %s | %d | %s | %s | %s | %.2f | %.2f | %.2f |" % ((name, s, measured, c_old, c_new) + p))
                sys.stdout.flush()
    print()
    print("| sigma | images | mean PSNR noisy | mean PSNR old | mean PSNR new | worst old vs its noisy input | "
          "worst new vs its noisy input | images worse than noisy old / new |")
    print("|---|---|---|---|---|---|---|---|")
    for s in sigmas:
        r = rows[s]
        mean = [np.mean([x[k] for x in r]) for k in (1, 2, 3)]
        wo = min(r, key=lambda x: x[2] - x[1])
        wn = min(r, key=lambda x: x[3] - x[1])
        print("| %d | %d | %.3f | %.3f | %.3f | %+.2f dB (%s) | %+.2f dB (%s) | %d / %d |" %
              (s, len(r), mean[0], mean[1], mean[2], wo[2] - wo[1], wo[0], wn[3] - wn[1], wn[0],
               sum(x[2] < x[1] for x in r), sum(x[3] < x[1] for x in r)))


if __name__ == "__main__":
    sys.exit(main())
