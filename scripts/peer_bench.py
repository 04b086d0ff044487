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

--scaling 1,4,8 (with --job denoise) also times the kelvo denoise job on each
of those thread counts, each in a process of its own pinned to that many
processors, OMP_WAIT_POLICY=passive, and prints the wall times and the speed-up
over the first count, with the load average before and after.

--job video (not part of "all") runs the example program kelvo-video as a user
would, Y4M file in, /dev/null out, OMP_WAIT_POLICY=passive, on the first
--frames frames (32) of OpenCV's sample clip vtest.avi (768 x 576, marked top
field first), on a clip of strong motion (the repository's data/coffee.jpg
doubled and panned 3 samples a frame, 768 x 576, marked top field first) and on
vtest.avi's frames scaled to 1920 x 1080, in each mode beside
ffmpeg on the same Y4M file with one thread: bwdif (mode=send_field) for
--deinterlace, scale Lanczos 2x for --2x, both for --deinterlace-2x. It prints
output frames per CPU-second (user + system time), the system-time share and
the brk + mmap + munmap calls per output frame (strace), each for the whole
kelvo-video run and in steady state: what the second half of the frames adds
to a run on the first half (process start-up, the first touches of the frame
caches and the frames without a full window left out). The clip's frames differ
in how much they cost (motion, detail), so the steady window must be long:
with eight frames against four, --deinterlace-2x read twice its real rate.
ffmpeg, whose start-up outweighs its work on a short clip, is given in steady
state only: what looping the clip to about 256 frames adds to one pass. For 1920 x 1080
it also prints the wall-time frame rate on --threads-many threads and its
speed-up over one thread.

Usage (Debian's python3, where python3-opencv installs):
  /usr/bin/python3 scripts/peer_bench.py [--lib build/dev/libkelvo.so] [--threads 1] [--runs 2]
      [--job all|denoise|dejpeg|video] [--video-bin build/release/examples/kelvo-video] [--threads-many 8]
      [--frames 32] [--scaling 1,4,8]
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


class Job(ctypes.Structure):
    """The enhancement job record of vkKelvoRgb3."""
    _fields_ = [("format", ctypes.c_int), ("src", ctypes.c_void_p), ("srcStep", ctypes.c_int),
                ("dst", ctypes.c_void_p), ("dstStep", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("scale", ctypes.c_int), ("alloc", ctypes.c_void_p),
                ("free", ctypes.c_void_p), ("progress", ctypes.c_void_p), ("user", ctypes.c_void_p)]


class Kelvo:
    """libkelvo through ctypes, with heap allocation callbacks for its jobs."""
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


CLIP = "/usr/share/doc/opencv-doc/examples/data/vtest.avi"

# kelvo-video mode, its ffmpeg peer filter, output frames per input frame.
VIDEO_MODES = [("--deinterlace", "bwdif=mode=send_field", "bwdif (send_field)", 2),
               ("--2x", "scale=iw*2:ih*2:flags=lanczos", "scale Lanczos 2x", 1),
               ("--deinterlace-2x", "bwdif=mode=send_field,scale=iw*2:ih*2:flags=lanczos", "bwdif + Lanczos 2x", 2)]


# Input frames of ffmpeg's longer run (the clip looped): about this many.
PEER_FRAMES = 256


# The clip of strong motion: this photo at twice its size, a 768 x 576 window
# moving 3 samples right every frame.
PAN_PHOTO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "coffee.jpg")


def make_clip(path, frames, size=None, pan=False):
    if pan:
        source = ["-loop", "1", "-framerate", "25", "-i", PAN_PHOTO]
        vf = "scale=1200:800:flags=lanczos,crop=768:576:3*n:112,setfield=tff"
    else:
        source = ["-i", CLIP]
        vf = "setfield=tff" if size is None else f"scale={size[0]}:{size[1]}:flags=lanczos,setfield=tff"
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + source + ["-frames:v", str(frames), "-vf", vf,
                    "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", path], check=True)


def timed(cmd, env):
    """(wall seconds, user + system seconds, system seconds) of one run."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL)
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    if status != 0:
        raise RuntimeError(f"{cmd[0]} failed: {status}")
    return wall, ru.ru_utime + ru.ru_stime, ru.ru_stime


def memory_calls(cmd, env):
    """brk + mmap + munmap calls of one run, all threads."""
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as out:
        subprocess.run(["strace", "-f", "-qq", "-c", "-U", "name,calls", "-e", "trace=brk,mmap,munmap", "-o",
                        out.name] + cmd, env=env, stdout=subprocess.DEVNULL, check=True)
        total = 0
        for line in out.read().splitlines():
            parts = line.split()
            if len(parts) == 2 and parts[0] in ("brk", "mmap", "munmap"):
                total += int(parts[1])
        return total


def video_job(a, tmp):
    env1 = dict(os.environ, OMP_NUM_THREADS="1", OMP_WAIT_POLICY="passive")
    envn = dict(os.environ, OMP_NUM_THREADS=str(a.threads_many), OMP_WAIT_POLICY="passive")
    loops = max(2, PEER_FRAMES // a.frames)
    half = a.frames // 2
    print(f"load before: {os.getloadavg()[0]:.2f}, {os.cpu_count()} processors; best of {a.runs}")
    print(f"(each pair: whole run on {a.frames} input frames, steady = what frames {half + 1} to {a.frames} add to a"
          f" run on the first {half}; ffmpeg: what {loops - 1} more passes over the {a.frames} frames add)")
    print("| input | mode | kelvo out frames / CPU-s | system share | brk+mmap+munmap / frame "
          "| ffmpeg peer | peer frames / CPU-s (steady) | ratio |")
    print("|---|---|---|---|---|---|---|---|")
    many = []
    full = a.frames
    for label, size, pan in (("768 x 576", None, False), ("768 x 576, pan 3/frame", None, True),
                             ("1920 x 1080", (1920, 1080), False)):
        name = f"{label[:4]}{'-pan' if pan else ''}"
        clip, clip_half = os.path.join(tmp, f"{name}-{full}.y4m"), os.path.join(tmp, f"{name}-{half}.y4m")
        make_clip(clip, full, size, pan)
        make_clip(clip_half, half, size, pan)
        for flag, vf, peer, per_input in VIDEO_MODES:
            frames = full * per_input
            added = (full - half) * per_input
            cmd = [a.video_bin, flag, "--quiet", clip, "/dev/null"]
            runs = [timed(cmd, env1) for _ in range(a.runs)]
            _, cpu, sys_t = min(runs, key=lambda r: r[1])
            cmd_half = [a.video_bin, flag, "--quiet", clip_half, "/dev/null"]
            _, cpu_half, sys_half = min((timed(cmd_half, env1) for _ in range(a.runs)), key=lambda r: r[1])
            calls = memory_calls(cmd, env1)
            calls_half = memory_calls(cmd_half, env1)
            steady = (calls - calls_half) / added
            # ffmpeg's start-up outweighs its work on a short clip: its time per
            # frame is that of the frames a run on the clip looped `loops`
            # times adds to a run on the clip.
            def fcpu(clip_path, passes):
                fcmd = ["ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-filter_threads", "1",
                        "-stream_loop", str(passes - 1), "-i", clip_path, "-vf", vf, "-f", "null", "-"]
                return min(timed(fcmd, env1)[1] for _ in range(a.runs))
            more = full * (loops - 1) * per_input
            peer_rate = more / max(fcpu(clip, loops) - fcpu(clip, 1), 1e-6)
            rate = frames / cpu
            steady_rate = added / max(cpu - cpu_half, 1e-6)
            steady_sys = 100 * max(sys_t - sys_half, 0.0) / max(cpu - cpu_half, 1e-6)
            print(f"| {label} | {flag} | {rate:.2f}, {steady_rate:.2f} | {100 * sys_t / cpu:.1f}%, {steady_sys:.1f}% | "
                  f"{calls / frames:.1f}, {steady:.1f} | {peer} | {peer_rate:.0f} | {rate / peer_rate:.4f}x, "
                  f"{steady_rate / peer_rate:.4f}x |")
            if size is not None:
                wall_n, cpu_n, sys_n = min((timed(cmd, envn) for _ in range(a.runs)), key=lambda r: r[0])
                wall_1 = min(r[0] for r in runs)
                many.append((flag, frames / wall_n, wall_1 / wall_n, 100 * sys_n / cpu_n))
    print(f"\n1920 x 1080 on {a.threads_many} threads (wall time):")
    print("| mode | out frames / s | speed-up over 1 thread | system share |")
    print("|---|---|---|---|")
    for flag, fps, up, share in many:
        print(f"| {flag} | {fps:.2f} | {up:.2f}x | {share:.1f}% |")
    print(f"load after: {os.getloadavg()[0]:.2f}")


def denoise_wall(lib, runs):
    """Best wall time of the kelvo denoise job in this process (--scaling child)."""
    kelvo = Kelvo(lib)
    img = photo()
    noisy = np.clip(img.astype(np.float32) + np.random.default_rng(7).normal(0, 25, img.shape), 0, 255).astype(
        np.uint8)
    return best(kelvo.enhance(noisy, 1), runs)


def scaling_table(a):
    counts = [int(c) for c in a.scaling.split(",")]
    print(f"\nkelvo non-local denoise, {W} x {H}, sigma 25, OMP_WAIT_POLICY=passive, pinned to the first N "
          f"processors; load before: {os.getloadavg()[0]:.2f}")
    print("| threads | wall s (best of %d) | speed-up over %d |" % (a.runs, counts[0]))
    print("|---|---|---|")
    first = None
    for n in counts:
        env = dict(os.environ, OMP_NUM_THREADS=str(n), OMP_WAIT_POLICY="passive")
        cmd = [sys.executable, __file__, "--lib", a.lib, "--runs", str(a.runs), "--scaling-child"]
        out = subprocess.run(cmd, env=env, check=True, capture_output=True, text=True,
                             preexec_fn=lambda n=n: os.sched_setaffinity(0, range(n))).stdout
        t = float(out.split()[-1])
        first = first or t
        print(f"| {n} | {t:.2f} | {first / t:.2f}x |")
    print(f"load after: {os.getloadavg()[0]:.2f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lib", default=os.path.join(os.path.dirname(__file__), "..", "build", "dev", "libkelvo.so"))
    ap.add_argument("--threads", type=int, default=1, help="0: all processors")
    ap.add_argument("--runs", type=int, default=2)
    ap.add_argument("--job", choices=("all", "denoise", "dejpeg", "video"), default="all",
                    help="run only one of the comparisons")
    ap.add_argument("--video-bin", default=os.path.join(os.path.dirname(__file__), "..", "build", "release",
                                                        "examples", "kelvo-video"))
    ap.add_argument("--threads-many", type=int, default=8, help="team size of the 1920 x 1080 wall-time runs")
    ap.add_argument("--frames", type=int, default=32, help="input frames of the video clips (at least 4)")
    ap.add_argument("--scaling", help="with --job denoise: thread counts to time the kelvo job on, e.g. 1,4,8")
    ap.add_argument("--scaling-child", action="store_true", help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.scaling_child:
        return print(denoise_wall(a.lib, a.runs))
    if a.job == "video":
        if a.frames < 4:
            ap.error("--frames must be at least 4")
        with tempfile.TemporaryDirectory() as tmp:
            return video_job(a, tmp)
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
            print_rows(rows, threads, a.runs, mp)
            if a.scaling:
                scaling_table(a)
            return 0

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
