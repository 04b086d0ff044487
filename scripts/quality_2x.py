#!/usr/bin/env python3
"""PSNR-Y of Rez2X (kelvo-video --2x) against ffmpeg's bicubic and Lanczos 2x
scalers, on grey clips made 2x smaller. Not run by CI.

One grid for all methods: a source S (photo or vtest.avi frame, grey) gives
the high-resolution truth H(X) = mean of the 2 x 2 block of S at (2X, 2Y), and
the low-resolution input L(x) = H blurred mildly ([1 2 1]/4 each way) at (2x, 2y)
(co-sited: every second sample). Rez2X's output sample 2x + p estimates the
input at x + p/2, so it is compared with H. ffmpeg's luma scaler is
centre-aligned: its output X estimates L at X/2 - 1/4, that is H half a sample
up and left, which is again a 2 x 2 mean of S (at 2X - 1): ffmpeg is compared
with that. Both references are scored for every method, so a shifted method
shows (its "other grid" column wins).

Clips: a sub-pixel pan of the still photo (S moves 2 samples a frame, so L
moves half a sample), and vtest.avi (Debian's opencv-doc) when present. PSNR
over a 16-pixel crop, frames with a full window of seven only. Rez2X at
preSharpen = postSharpen = 1, and at its defaults beside.

RezDI2X section (report only, no target): the same grid, the low-resolution
frames interlaced (interlaced frame k: even rows of L(2k), odd rows of
L(2k + 1), top field first). RezDI2X (kelvo-video --deinterlace-2x --tff) and
ffmpeg's bwdif (send_field, tff) followed by its Lanczos 2x make one frame a
field; output n is scored against H(n) on the same two grids, whole frame,
16-pixel crop, the first and last 2 interlaced frames (4 outputs each) left
out, mean and the mean of the worst 10 %. Clips: vtest.avi and the photo
panned down by 2 rows a frame (L moves half a row a frame).

usage: scripts/quality_2x.py [--kelvo-video PATH] [--frames N] [--di-frames N]
Target: above Lanczos on the pan, never more than 0.1 dB below it on any clip.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quality_common as q  # noqa: E402


def box2(s, off):
    """2 x 2 means of s starting at (off, off), every second sample."""
    import numpy as np
    s = s[..., off:, off:]
    h, w = (s.shape[-2] // 2) * 2, (s.shape[-1] // 2) * 2
    s = s[..., :h, :w]
    return (s[..., 0::2, 0::2] + s[..., 1::2, 0::2] + s[..., 0::2, 1::2] + s[..., 1::2, 1::2]) / 4.0


def blur121(a):
    import numpy as np
    p = np.pad(a, ((0, 0), (1, 1), (1, 1)), mode="edge")
    r = (p[:, :, :-2] + 2 * p[:, :, 1:-1] + p[:, :, 2:]) / 4.0
    return (r[:, :-2, :] + 2 * r[:, 1:-1, :] + r[:, 2:, :]) / 4.0


def make_clip(sources):
    """Truth on Rez2X's grid, truth on ffmpeg's grid, low-resolution input."""
    import numpy as np
    # One sample of S cut at each side so the shifted grid has its row -1.
    s = sources[:, 2:-2, 2:-2]
    truth = box2(s[:, 2:, 2:], 0)
    shifted = box2(s[:, 1:, 1:], 0)[:, :truth.shape[1], :truth.shape[2]]
    truth = truth[:, :shifted.shape[1], :shifted.shape[2]]
    h, w = (truth.shape[1] // 2) * 2, (truth.shape[2] // 2) * 2
    truth, shifted = truth[:, :h, :w], shifted[:, :h, :w]
    low = blur121(truth)[:, 0::2, 0::2]
    return truth, shifted, low


def pan_sources(frames):
    import numpy as np
    photo = q.read_grey_frames(q.photo_path())[0]
    h, w = 256 + 8, 384 + 8
    return np.array([photo[40:40 + h, 2 * k + 40:2 * k + 40 + w] for k in range(frames)])


def di_pan_sources(frames):
    """The photo panned down by 2 rows a frame, for 80 x 128 low-resolution frames."""
    import numpy as np
    photo = q.read_grey_frames(q.photo_path())[0]
    h, w = 4 * 80 + 8, 4 * 128 + 8
    if 2 * (frames - 1) + 8 + h > photo.shape[0]:
        sys.exit("--di-frames: the photo holds a pan of %d frames at most" % ((photo.shape[0] - 8 - h) // 2 + 1))
    return np.array([photo[2 * k + 8:2 * k + 8 + h, 40:40 + w] for k in range(frames)])


def vtest_sources(frames):
    if not os.path.exists(q.VTEST):
        return None
    return q.read_grey_frames(q.VTEST, frames, start=100)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kelvo-video")
    ap.add_argument("--frames", type=int, default=16)
    ap.add_argument("--di-frames", type=int, default=24, help="progressive frames per clip of the RezDI2X section")
    args = ap.parse_args()
    q.require_tools()
    exe = q.kelvo_video_path(args.kelvo_video)

    clips = [("photo pan", pan_sources(args.frames))]
    v = vtest_sources(args.frames)
    if v is None:
        print("vtest.avi not found (apt-get install opencv-doc): photo pan only")
    else:
        clips.append(("vtest.avi", v))

    print("PSNR-Y dB, frames with full windows, 16-pixel crop (other grid in brackets)")
    print("%-10s %-28s %8s %14s" % ("clip", "method", "PSNR", "(other grid)"))
    for name, sources in clips:
        import numpy as np
        truth, shifted, low = make_clip(sources)
        n, h, w = low.shape
        full = range(3, n - 3)
        methods = [
            ("Rez2X pre/post 1", q.run_kelvo_video(exe, "--2x", low, ["--pre-sharpen", "1", "--post-sharpen", "1"]),
             truth, shifted),
            ("Rez2X defaults (1.1)", q.run_kelvo_video(exe, "--2x", low, []), truth, shifted),
            ("ffmpeg bicubic", q.run_ffmpeg_filter(low, "scale=%d:%d:flags=bicubic" % (2 * w, 2 * h), 2 * w, 2 * h),
             shifted, truth),
            ("ffmpeg lanczos", q.run_ffmpeg_filter(low, "scale=%d:%d:flags=lanczos" % (2 * w, 2 * h), 2 * w, 2 * h),
             shifted, truth),
        ]
        results = {}
        for label, out, ref, other in methods:
            mine = np.mean([q.psnr(out[k], ref[k]) for k in full])
            alt = np.mean([q.psnr(out[k], other[k]) for k in full])
            results[label] = mine
            flag = "  SHIFTED?" if alt > mine else ""
            print("%-10s %-28s %8.2f %14.2f%s" % (name, label, mine, alt, flag))
        gain = results["Rez2X pre/post 1"] - results["ffmpeg lanczos"]
        print("%-10s %-28s %8.2f" % (name, "Rez2X - Lanczos", gain))

    di_clips = [("photo pan", di_pan_sources(args.di_frames))]
    v = vtest_sources(args.di_frames)
    if v is not None:
        di_clips.insert(0, ("vtest.avi", v))
    deinterlace_2x(exe, di_clips)


def deinterlace_2x(exe, clips):
    """The RezDI2X report: interlaced low-resolution frames at field rate, 2x."""
    import numpy as np
    print()
    print("RezDI2X (report only): PSNR-Y dB at field rate against the high-resolution progressive frame,")
    print("16-pixel crop, first and last 2 interlaced frames left out (other grid in brackets)")
    print("%-10s %-28s %8s %8s %14s" % ("clip", "method", "mean", "worst10", "(other grid)"))
    for name, sources in clips:
        truth, shifted, low = make_clip(sources)
        frames = q.interlace(low)
        n, h, w = frames.shape
        bwdif = "bwdif=mode=send_field:parity=tff,scale=%d:%d:flags=lanczos" % (2 * w, 2 * h)
        methods = [
            ("RezDI2X pre/post 1", q.run_kelvo_video(exe, "--deinterlace-2x", frames,
                                                     ["--tff", "--pre-sharpen", "1", "--post-sharpen", "1"], "It"),
             truth, shifted),
            ("RezDI2X defaults", q.run_kelvo_video(exe, "--deinterlace-2x", frames, ["--tff"], "It"), truth, shifted),
            ("bwdif + ffmpeg lanczos", q.run_ffmpeg_filter(frames, bwdif, 2 * w, 2 * h), shifted, truth),
        ]
        for label, out, ref, other in methods:
            scored = range(4, min(out.shape[0], ref.shape[0]) - 4)
            mine = [q.psnr(out[i], ref[i]) for i in scored]
            alt = np.mean([q.psnr(out[i], other[i]) for i in scored])
            flag = "  SHIFTED?" if alt > np.mean(mine) else ""
            print("%-10s %-28s %8.2f %8.2f %14.2f%s" % (name, label, np.mean(mine), q.worst_mean(mine), alt, flag))


if __name__ == "__main__":
    main()
