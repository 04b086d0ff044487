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

usage: scripts/quality_deinterlace.py [--kelvo-video PATH] [--frames N] [--still]
"""
import argparse
import os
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


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kelvo-video")
    ap.add_argument("--frames", type=int, default=24, help="progressive frames per clip")
    ap.add_argument("--still", action="store_true", help="also each photo repeated unchanged")
    args = ap.parse_args()
    q.require_tools()
    exe = q.kelvo_video_path(args.kelvo_video)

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


if __name__ == "__main__":
    main()
