#!/usr/bin/env python3
"""PSNR-Y of RezDI (kelvo-video --deinterlace) against ffmpeg's bwdif, yadif
and w3fdif on interlaced frames made from progressive grey footage. Not run by
CI.

From progressive frames P(n), interlaced frame k takes the even rows of P(2k)
and the odd rows of P(2k + 1) (top field first). Every method deinterlaces at
field rate with the parity matched (kelvo-video --tff; bwdif and yadif
mode=send_field:parity=tff; w3fdif mode=field:parity=tff), so output n
estimates P(n). Scores: PSNR-Y of output n against P(n), 16-pixel crop, over
the rebuilt rows alone (odd rows of even n, even rows of odd n) and over the
whole frame; mean and the mean of the worst 10 %, for the interior (outputs
whose window of five frames lies inside the clip) and for the clip's ends (the
outputs of the first and last 2 interlaced frames, 8 in all) apart.

Clips: vtest.avi (Debian's opencv-doc, 2 x 2 means of its frames) and two
still photos panned diagonally by 2, 1, 0.5 and 0.25 pixels a progressive
frame in each direction (Lanczos resampling for the fractional positions): a
pan by whole rows is solved exactly by motion compensation, sub-pixel pans are
not. `--still` adds each photo repeated unchanged (every field exact by
weaving).

Real footage: vtest.avi decoded by ffmpeg to 4:2:0 Y4M as it is (768 x 576,
samples below 16 and above 235 included), interlaced the same way (luma and
chroma rows alike), through kelvo-video and bwdif as Y4M; PSNR-Y on the
stream's own luma bytes, and over the rows each output keeps (99: unchanged).

usage: scripts/quality_deinterlace.py [--kelvo-video PATH] [--frames N] [--still] [--real-only]
"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quality_common as q  # noqa: E402

EDGE = 4  # outputs at each end of the clip: the fields of 2 interlaced frames
PANS = (2.0, 1.0, 0.5, 0.25)
SIZE = (240, 320)  # rows, columns of the photo clips


def photo(name):
    for d in (os.path.join(q.ROOT, "..", "shared", "data"), "/work/shared/data", os.path.join(q.ROOT, "data")):
        for ext in (".ppm", ".jpg"):
            p = os.path.join(d, name + ext)
            if os.path.exists(p):
                return q.read_grey_frames(p)[0]
    return None


def pan_frames(still, n, speed):
    """n frames of a SIZE window moving by `speed` pixels a frame down and right."""
    import cv2
    import numpy as np
    h, w = SIZE
    frames = []
    for k in range(n):
        shift = speed * k
        m = np.array([[1.0, 0.0, -(16 + shift)], [0.0, 1.0, -(16 + shift)]])
        frames.append(cv2.warpAffine(still, m, (w, h), flags=cv2.INTER_LANCZOS4, borderMode=cv2.BORDER_REFLECT))
    return np.clip(np.array(frames), 0, 255)


def vtest_frames(n):
    if not os.path.exists(q.VTEST):
        return None
    f = q.read_grey_frames(q.VTEST, n, start=100)
    return (f[:, 0::2, 0::2] + f[:, 1::2, 0::2] + f[:, 0::2, 1::2] + f[:, 1::2, 1::2]) / 4.0


def scores(out, truth):
    """(interior rebuilt mean, worst10, interior whole mean, worst10, ends rebuilt mean, worst10)."""
    import numpy as np
    n = min(out.shape[0], truth.shape[0])
    parts = {"inner": ([], []), "ends": ([], [])}
    for i in range(n):
        key = "ends" if i < EDGE or i >= n - EDGE else "inner"
        # After the 16-row crop, which rows are the other field's.
        rows = slice(1, None, 2) if i % 2 == 0 else slice(0, None, 2)
        parts[key][0].append(q.psnr(out[i], truth[i], rows=rows))
        parts[key][1].append(q.psnr(out[i], truth[i]))
    inner_rebuilt, inner_whole = parts["inner"]
    ends_rebuilt = parts["ends"][0]
    return (np.mean(inner_rebuilt), q.worst_mean(inner_rebuilt), np.mean(inner_whole), q.worst_mean(inner_whole),
            np.mean(ends_rebuilt), q.worst_mean(ends_rebuilt))


def vtest_yuv(n, start=100):
    """n frames of vtest.avi decoded to 4:2:0 (Y, U, V uint8 arrays)."""
    import numpy as np
    w, h = 768, 576
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", q.VTEST, "-vf", "select=gte(n\\,%d)" % start, "-vsync", "0",
                            "-frames:v", str(n), "-pix_fmt", "yuv420p", "-f", "rawvideo", "-"],
                           check=True, capture_output=True).stdout
    f = np.frombuffer(raw, np.uint8).reshape(-1, w * h * 3 // 2)
    y = f[:, :w * h].reshape(-1, h, w)
    u = f[:, w * h:w * h * 5 // 4].reshape(-1, h // 2, w // 2)
    v = f[:, w * h * 5 // 4:].reshape(-1, h // 2, w // 2)
    return y, u, v


def y4m_lumas(data):
    """The luma planes of a 4:2:0 Y4M stream, as floats."""
    import numpy as np
    end = data.index(b"\n")
    fields = dict((t[0], t[1:]) for t in data[:end].decode().split()[1:])
    w, h = int(fields["W"]), int(fields["H"])
    frames, pos = [], end + 1
    while pos < len(data):
        pos = data.index(b"\n", pos) + 1
        frames.append(np.frombuffer(data, np.uint8, w * h, pos).reshape(h, w))
        pos += w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
    return np.array(frames, np.float64)


def real_range(exe, n):
    """vtest.avi's own 4:2:0 samples, interlaced, through kelvo-video and bwdif."""
    import numpy as np
    y, u, v = vtest_yuv(n)
    k = y.shape[0] // 2
    data = bytearray(b"YUV4MPEG2 W%d H%d F25:1 It A1:1 C420jpeg\n" % (y.shape[2], y.shape[1]))
    for i in range(k):
        frame = []
        for plane in (y, u, v):
            f = plane[2 * i].copy()
            f[1::2] = plane[2 * i + 1][1::2]
            frame.append(f.tobytes())
        data += b"FRAME\n" + b"".join(frame)
    data = bytes(data)
    outside = np.mean((y[:2 * k] < 16) | (y[:2 * k] > 235)) * 100
    truth = y[:2 * k].astype(np.float64)
    kelvo = subprocess.run([exe, "--deinterlace", "--tff", "--quiet", "-", "-"], input=data, check=True,
                             capture_output=True).stdout
    bwdif = subprocess.run(["ffmpeg", "-v", "error", "-f", "yuv4mpegpipe", "-i", "-", "-vf",
                              "bwdif=mode=send_field:parity=tff", "-f", "yuv4mpegpipe", "-strict", "-1", "-"],
                             input=data, check=True, capture_output=True).stdout
    print("\nvtest.avi as decoded (4:2:0, %.1f%% of luma outside 16-235), PSNR-Y on its bytes:" % outside)
    print("%-16s %16s %16s %16s %8s" % ("", "interior rebuilt", "interior whole", "ends rebuilt", "kept"))
    print("%-16s %8s %7s %8s %7s %8s %7s %8s" % ("method", "mean", "worst", "mean", "worst", "mean", "worst", "mean"))
    for label, out in (("RezDI defaults", y4m_lumas(kelvo)), ("ffmpeg bwdif", y4m_lumas(bwdif))):
        kept = [q.psnr(out[i], truth[i], rows=slice(0, None, 2) if i % 2 == 0 else slice(1, None, 2))
                for i in range(min(len(out), len(truth)))]
        print("%-16s %8.2f %7.2f %8.2f %7.2f %8.2f %7.2f %8.2f" % ((label,) + scores(out, truth) + (np.mean(kept),)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kelvo-video")
    ap.add_argument("--frames", type=int, default=24, help="progressive frames per clip")
    ap.add_argument("--still", action="store_true", help="also each photo repeated unchanged")
    ap.add_argument("--real-only", action="store_true", help="only vtest.avi as decoded")
    args = ap.parse_args()
    q.require_tools()
    exe = q.kelvo_video_path(args.kelvo_video)
    if args.real_only:
        if not os.path.exists(q.VTEST):
            sys.exit("vtest.avi not found (apt-get install opencv-doc)")
        return real_range(exe, args.frames)

    clips = []
    v = vtest_frames(args.frames)
    if v is None:
        print("vtest.avi not found (apt-get install opencv-doc): photo pans only")
    else:
        clips.append(("vtest.avi", v))
    for name in ("coffee", "chelsea"):
        still = photo(name)
        if still is None:
            print("%s not found: skipped" % name)
            continue
        for speed in PANS:
            clips.append(("%s pan %g" % (name, speed), pan_frames(still, args.frames, speed)))
        if args.still:
            clips.append(("%s still" % name, pan_frames(still, args.frames, 0.0)))

    print("PSNR-Y dB at field rate, 16-pixel crop; interior: full windows; ends: first and last 2 "
          "interlaced frames")
    print("%-18s %-16s %16s %16s %16s" % ("", "", "interior rebuilt", "interior whole", "ends rebuilt"))
    print("%-18s %-16s %8s %7s %8s %7s %8s %7s" % ("clip", "method", "mean", "worst", "mean", "worst", "mean",
                                                    "worst"))
    for name, truth in clips:
        frames = q.interlace(truth)
        methods = [
            ("RezDI defaults", q.run_kelvo_video(exe, "--deinterlace", frames, ["--tff"], "It")),
            ("ffmpeg bwdif", q.run_ffmpeg_filter(frames, "bwdif=mode=send_field:parity=tff")),
            ("ffmpeg yadif", q.run_ffmpeg_filter(frames, "yadif=mode=send_field:parity=tff")),
            ("ffmpeg w3fdif", q.run_ffmpeg_filter(frames, "w3fdif=mode=field:parity=tff")),
        ]
        for label, out in methods:
            print("%-18s %-16s %8.2f %7.2f %8.2f %7.2f %8.2f %7.2f" % ((name, label) + scores(out, truth)))
        sys.stdout.flush()
    if os.path.exists(q.VTEST):
        real_range(exe, args.frames)


if __name__ == "__main__":
    main()
