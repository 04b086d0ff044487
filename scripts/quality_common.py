"""Shared pieces of the quality scripts (not run by CI): the tool check, grey
clips as numpy arrays, YUV4MPEG2 in and out of kelvo-video, ffmpeg filters on
raw grey frames, and PSNR.

Needs Debian's ffmpeg and python3 with numpy (apt-get install ffmpeg
python3-numpy); vtest.avi comes with Debian's opencv-doc.
"""
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
VTEST = "/usr/share/doc/opencv-doc/examples/data/vtest.avi"


def require_tools():
    missing = []
    try:
        import numpy  # noqa: F401
    except ImportError:
        missing.append("python3-numpy")
    if shutil.which("ffmpeg") is None:
        missing.append("ffmpeg")
    if missing:
        sys.exit("missing: %s (apt-get install %s)" % (", ".join(missing), " ".join(missing)))


def kelvo_video_path(given):
    """The given program, or the first one built: scripts/build.sh release
    (build/release), scripts/run-video-example.sh (build/example), build/dev."""
    if given:
        if not os.access(given, os.X_OK):
            sys.exit("kelvo-video not found at %s" % given)
        return given
    for build in ("release", "example", "dev"):
        path = os.path.join(ROOT, "build", build, "examples", "kelvo-video")
        if os.access(path, os.X_OK):
            return path
    sys.exit("kelvo-video not found in build/release, build/example or build/dev: build it "
             "(sh scripts/run-video-example.sh) or pass --kelvo-video")


def photo_path():
    for p in (os.path.join(ROOT, "..", "shared", "data", "coffee.ppm"), "/work/shared/data/coffee.ppm",
              os.path.join(ROOT, "data", "coffee.jpg")):
        if os.path.exists(p):
            return p
    sys.exit("no still photo found (data/coffee.jpg)")


def read_grey_frames(path, count=None, start=0):
    """Frames of an image or a video as float grey (BT.601 luma, full range)."""
    import numpy as np
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height", "-of", "csv=p=0", path],
                           check=True, capture_output=True, text=True).stdout.strip().split(",")
    w, h = int(probe[0]), int(probe[1])
    cmd = ["ffmpeg", "-v", "error", "-i", path]
    if start or count:
        cmd += ["-vf", "select=gte(n\\,%d)" % start, "-vsync", "0"]
    if count:
        cmd += ["-frames:v", str(count)]
    cmd += ["-f", "rawvideo", "-pix_fmt", "rgb24", "-"]
    raw = subprocess.run(cmd, check=True, capture_output=True).stdout
    rgb = np.frombuffer(raw, np.uint8).reshape(-1, h, w, 3).astype(np.float64)
    return rgb[..., 0] * 0.299 + rgb[..., 1] * 0.587 + rgb[..., 2] * 0.114


def to_bytes(frames):
    import numpy as np
    return np.clip(np.rint(frames), 0, 255).astype(np.uint8)


def run_kelvo_video(exe, mode, frames, options, interlace=None):
    """Grey frames (0..255) through kelvo-video as 4:4:4 video-range Y4M; the
    output frames back as grey 0..255 floats."""
    import numpy as np
    n, h, w = frames.shape
    y = to_bytes(16.0 + frames * (219.0 / 255.0))
    head = "YUV4MPEG2 W%d H%d F25:1 %s A1:1 C444\n" % (w, h, interlace or "Ip")
    chroma = np.full((h, w), 128, np.uint8).tobytes()
    data = bytearray(head.encode())
    for k in range(n):
        data += b"FRAME\n" + y[k].tobytes() + chroma + chroma
    out = subprocess.run([exe, mode, "--quiet"] + options + ["-", "-"], input=bytes(data), check=True,
                         capture_output=True).stdout
    end = out.index(b"\n")
    fields = dict((t[0], t[1:]) for t in out[:end].decode().split()[1:])
    ow, oh = int(fields["W"]), int(fields["H"])
    plane = ow * oh
    frames_out = []
    pos = end + 1
    while pos < len(out):
        pos = out.index(b"\n", pos) + 1
        frames_out.append(np.frombuffer(out, np.uint8, plane, pos).reshape(oh, ow))
        pos += 3 * plane
    return (np.array(frames_out, np.float64) - 16.0) * (255.0 / 219.0)


def run_ffmpeg_filter(frames, vf, out_w=None, out_h=None, rate_factor=1):
    """Grey frames (0..255) through an ffmpeg filter chain on raw gray video."""
    import numpy as np
    n, h, w = frames.shape
    cmd = ["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "gray", "-s", "%dx%d" % (w, h), "-r", "25",
           "-i", "-", "-vf", vf, "-f", "rawvideo", "-pix_fmt", "gray", "-"]
    out = subprocess.run(cmd, input=to_bytes(frames).tobytes(), check=True, capture_output=True).stdout
    ow, oh = out_w or w, out_h or h
    return np.frombuffer(out, np.uint8).reshape(-1, oh, ow).astype(np.float64)


def interlace(p):
    """Interlaced frame k from progressive frames: the even rows of P(2k) and the
    odd rows of P(2k + 1) (top field first)."""
    import numpy as np
    k = p.shape[0] // 2
    out = np.empty((k,) + p.shape[1:])
    out[:, 0::2] = p[0:2 * k:2, 0::2]
    out[:, 1::2] = p[1:2 * k:2, 1::2]
    return out


def worst_mean(values):
    """Mean of the lowest tenth of the values (at least one)."""
    import numpy as np
    v = sorted(values)
    return np.mean(v[:max(1, len(v) // 10)])


def psnr(a, b, crop=16, rows=None):
    import numpy as np
    a = a[crop:a.shape[0] - crop, crop:a.shape[1] - crop]
    b = b[crop:b.shape[0] - crop, crop:b.shape[1] - crop]
    if rows is not None:
        a, b = a[rows], b[rows]
    mse = np.mean((np.clip(a, 0, 255) - np.clip(b, 0, 255)) ** 2)
    return 99.0 if mse == 0 else 10.0 * np.log10(255.0 ** 2 / mse)
