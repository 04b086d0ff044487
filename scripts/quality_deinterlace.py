#!/usr/bin/env python3
"""PSNR-Y of RezDI (kelvo-video --deinterlace) against ffmpeg's bwdif, yadif
and w3fdif on interlaced frames made from progressive grey footage. Not run by
CI.

From progressive frames P(n), interlaced frame k takes the even rows of P(2k)
and the odd rows of P(2k + 1) (top field first). Every method deinterlaces at
field rate with the parity matched (kelvo-video --tff; bwdif and yadif
mode=send_field:parity=tff; w3fdif mode=field:parity=tff), so output n
estimates P(n). Scores: PSNR-Y of output n against P(n), whole frame and the
rebuilt rows alone (odd rows of even n, even rows of odd n), 16-pixel crop, the
first and last 2 interlaced frames (4 outputs each) left out, so every scored
output has its full window of five frames; mean and the mean of the worst 10 %.

Clips: vtest.avi (Debian's opencv-doc, 2 x 2 means of its frames) and a pan of
the still photo by 2 rows a frame. RezDI at its defaults, with noise 2 and 8
beside.

usage: scripts/quality_deinterlace.py [--kelvo-video PATH] [--frames N]
Target: above bwdif on each clip at the defaults.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quality_common as q  # noqa: E402


def pan_frames(n):
    import numpy as np
    photo = q.read_grey_frames(q.photo_path())[0]
    h, w = 240, 480
    return np.array([photo[2 * k + 20:2 * k + 20 + h, 40:40 + w] for k in range(n)])


def vtest_frames(n):
    if not os.path.exists(q.VTEST):
        return None
    f = q.read_grey_frames(q.VTEST, n, start=100)
    return (f[:, 0::2, 0::2] + f[:, 1::2, 0::2] + f[:, 0::2, 1::2] + f[:, 1::2, 1::2]) / 4.0


def scores(out, truth):
    import numpy as np
    n = min(out.shape[0], truth.shape[0])
    whole, rebuilt = [], []
    for i in range(4, n - 4):
        whole.append(q.psnr(out[i], truth[i]))
        # After the 16-row crop, which rows are the other field's.
        rows = slice(1, None, 2) if (i % 2 == 0) == (16 % 2 == 0) else slice(0, None, 2)
        rebuilt.append(q.psnr(out[i], truth[i], rows=rows))
    return np.mean(whole), q.worst_mean(whole), np.mean(rebuilt), q.worst_mean(rebuilt)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kelvo-video")
    ap.add_argument("--frames", type=int, default=24, help="progressive frames per clip")
    args = ap.parse_args()
    q.require_tools()
    exe = q.kelvo_video_path(args.kelvo_video)

    clips = []
    v = vtest_frames(args.frames)
    if v is None:
        print("vtest.avi not found (apt-get install opencv-doc): photo pan only")
    else:
        clips.append(("vtest.avi", v))
    clips.append(("photo pan", pan_frames(args.frames)))

    print("PSNR-Y dB at field rate, 16-pixel crop, first and last 2 interlaced frames left out")
    print("%-10s %-22s %8s %8s %10s %10s" % ("clip", "method", "mean", "worst10", "rebuilt", "worst10"))
    for name, truth in clips:
        frames = q.interlace(truth)
        methods = [
            ("RezDI defaults", q.run_kelvo_video(exe, "--deinterlace", frames, ["--tff"], "It")),
            ("RezDI noise 2", q.run_kelvo_video(exe, "--deinterlace", frames, ["--tff", "--di-noise", "2"], "It")),
            ("RezDI noise 8", q.run_kelvo_video(exe, "--deinterlace", frames, ["--tff", "--di-noise", "8"], "It")),
            ("ffmpeg bwdif", q.run_ffmpeg_filter(frames, "bwdif=mode=send_field:parity=tff")),
            ("ffmpeg yadif", q.run_ffmpeg_filter(frames, "yadif=mode=send_field:parity=tff")),
            ("ffmpeg w3fdif", q.run_ffmpeg_filter(frames, "w3fdif=mode=field:parity=tff")),
        ]
        for label, out in methods:
            print("%-10s %-22s %8.2f %8.2f %10.2f %10.2f" % ((name, label) + scores(out, truth)))


if __name__ == "__main__":
    main()
