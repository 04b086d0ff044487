#!/usr/bin/env python3
"""PSNR-Y of Rez2X (kelvo-video --2x) against ffmpeg's bicubic and Lanczos 2x
scalers, on grey clips made 2x smaller in the two usual ways. Not run by CI.

Grids. Rez2X's output is co-sited with its input: output sample 2x + p
estimates the input at x + p/2, so every second output sample sits on an input
sample. ffmpeg's (and OpenCV's) scalers are centre-aligned: output X estimates
the input at X/2 - 1/4, half an output sample further right and down than
Rez2X's output X. Which of the two is right depends on how the small picture
was made, so both are tried. A source S (a photo panned by whole samples, or
a vtest.avi frame; grey) gives the high-resolution original H = the 2 x 2
means of S, and H moved by half a sample either way (2 x 2 means of S one
sample off), so that every method can also be scored on its own grid:

  decimated  L(x) = H blurred mildly ([1 2 1]/4 each way) at (2x, 2y): the
             co-sited input the phase filters assume. Rez2X's output is on
             H's grid; ffmpeg's sits half a sample up-left of it.
  area       L = ffmpeg's scale=iw/2:ih/2:flags=area of H (the 2 x 2 means:
             centre-aligned, what ffmpeg's and OpenCV's area shrinking give).
             ffmpeg's output is on H's grid; Rez2X's sits half a sample
             down-right of it.
"+ shift" rows move a result onto H's grid with ffmpeg's perspective filter
(cubic), by half an output pixel: Rez2X's on the area input, Lanczos's on the
decimated one.

Each method is scored against H (what a user compares with) and against H
moved onto the method's own grid (the same picture shifted into line).
The clip "aloeL 1280x720" takes a 1280 x 720 window of the photo as H itself
(sharper than 2 x 2 means, like real high-definition frames; it moves 3 rows a
frame): it has no copy moved by half a sample, so it is scored against H only.
Clips: the photos coffee (data/) and aloeL.jpg (opencv-doc) panned by 3
samples of S right and 1 down a frame (3/4 and 1/4 of a low-resolution sample),
and vtest.avi (opencv-doc) when present. PSNR over a 16-pixel crop, frames with
a full window of seven only. Rez2X at preSharpen = postSharpen = 1 and at its
defaults (1.1).

RezDI2X section (report only, no target): the decimated grid, the
low-resolution frames interlaced (interlaced frame k: even rows of L(2k), odd
rows of L(2k + 1), top field first). RezDI2X (kelvo-video --deinterlace-2x
--tff) and ffmpeg's bwdif (send_field, tff) followed by its Lanczos 2x make one
frame a field; output n is scored against H(n) on the same two grids, whole
frame, 16-pixel crop, the first and last 2 interlaced frames (4 outputs each)
left out, mean and the mean of the worst 10 %. Clips: vtest.avi and the coffee
photo panned down by 2 rows a frame (L moves half a row a frame).

usage: scripts/quality_2x.py [--kelvo-video PATH] [--frames N] [--di-frames N] [--no-di]
Target (decimated input, each on its own grid): above Lanczos on the pans,
never more than 0.1 dB below it on any clip.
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


def grids(sources):
    """H moved half a sample up-left, H, and H moved half a sample down-right."""
    s = sources[:, 2:-2, 2:-2]
    up, mid, down = box2(s[:, 1:, 1:], 0), box2(s[:, 2:, 2:], 0), box2(s[:, 3:, 3:], 0)
    h = min(x.shape[1] for x in (up, mid, down)) // 2 * 2
    w = min(x.shape[2] for x in (up, mid, down)) // 2 * 2
    return up[:, :h, :w], mid[:, :h, :w], down[:, :h, :w]


def pan_sources(frames, photo_file=None, size=(256 + 8, 384 + 8), step=(2, 0), at=(40, 40)):
    """A window of the photo moving step = (right, down) samples a frame."""
    import numpy as np
    photo = q.read_grey_frames(photo_file or q.photo_path())[0]
    h, w = size
    (dx, dy), (y0, x0) = step, at
    if y0 + dy * (frames - 1) + h > photo.shape[0] or x0 + dx * (frames - 1) + w > photo.shape[1]:
        sys.exit("%s: too small for a pan of %d frames" % (photo_file or q.photo_path(), frames))
    return np.array([photo[y0 + dy * k:y0 + dy * k + h, x0 + dx * k:x0 + dx * k + w] for k in range(frames)])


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


ALOE = os.path.join(os.path.dirname(q.VTEST), "aloeL.jpg")


def two_x(exe, clips):
    """The 2x table: both kinds of input, each method against H and on its own grid."""
    import numpy as np
    print("PSNR-Y dB, frames with full windows, 16-pixel crop")
    print("%-9s %-18s %-24s %9s %9s" % ("input", "clip", "method", "vs H", "own grid"))
    # ffmpeg's perspective filter samples its input at (x0, y0) for output (0, 0):
    # -0.5 moves the picture half an output pixel right and down (Rez2X onto
    # the centre-aligned grid), +0.5 left and up (a centre-aligned scaler onto
    # Rez2X's co-sited grid).
    def shift(d):
        return ("perspective=x0={d}:y0={d}:x1=W{d}:y1={d}:x2={d}:y2=H{d}:x3=W{d}:y3=H{d}:"
                "interpolation=cubic").format(d="%+g" % d)
    for kind in ("decimated", "area"):
        for name, sources, sharp in clips:
            if sharp:
                # The frames themselves are H: no half-sample moved copies, so
                # the grid other than H's own has no score.
                mid = sources[:, :sources.shape[1] // 2 * 2, :sources.shape[2] // 2 * 2]
                up = down = None
            else:
                up, mid, down = grids(sources)
            n, h, w = mid.shape
            if kind == "decimated":
                low = blur121(mid)[:, 0::2, 0::2]
                kelvo_grid, ffmpeg_grid = mid, up
            else:
                low = q.run_ffmpeg_filter(mid, "scale=%d:%d:flags=area" % (w // 2, h // 2), w // 2, h // 2)
                kelvo_grid, ffmpeg_grid = down, mid
            sharp1 = q.run_kelvo_video(exe, "--2x", low, ["--pre-sharpen", "1", "--post-sharpen", "1"])
            methods = [
                ("Rez2X pre/post 1", sharp1, kelvo_grid),
                ("Rez2X defaults (1.1)", q.run_kelvo_video(exe, "--2x", low, []), kelvo_grid),
                ("ffmpeg bicubic", q.run_ffmpeg_filter(low, "scale=%d:%d:flags=bicubic" % (w, h), w, h), ffmpeg_grid),
                ("ffmpeg lanczos", q.run_ffmpeg_filter(low, "scale=%d:%d:flags=lanczos" % (w, h), w, h), ffmpeg_grid),
            ]
            if kind == "area":
                methods.append(("Rez2X pre/post 1 + shift", q.run_ffmpeg_filter(sharp1, shift(-0.5)), mid))
            else:
                methods.append(("ffmpeg lanczos + shift", q.run_ffmpeg_filter(methods[3][1], shift(0.5)), mid))
            full = range(3, n - 3)
            for label, out, own in methods:
                vs_h = np.mean([q.psnr(out[k], mid[k]) for k in full])
                on_own = "%9.2f" % np.mean([q.psnr(out[k], own[k]) for k in full]) if own is not None else "%9s" % "-"
                print("%-9s %-18s %-24s %9.2f %s" % (kind, name, label, vs_h, on_own))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kelvo-video")
    ap.add_argument("--frames", type=int, default=16)
    ap.add_argument("--di-frames", type=int, default=24, help="progressive frames per clip of the RezDI2X section")
    ap.add_argument("--no-di", action="store_true", help="leave out the RezDI2X section")
    args = ap.parse_args()
    q.require_tools()
    exe = q.kelvo_video_path(args.kelvo_video)

    clips = [("coffee pan", pan_sources(args.frames, size=(336 + 8, 480 + 8), step=(3, 1), at=(8, 8)), False)]
    if os.path.exists(ALOE):
        clips.append(("aloeL pan", pan_sources(args.frames, ALOE, size=(960 + 8, 1152 + 8), step=(3, 1), at=(8, 8)),
                      False))
    v = vtest_sources(args.frames)
    if v is None:
        print("vtest.avi and aloeL.jpg not found (apt-get install opencv-doc): coffee pan only")
    else:
        clips.append(("vtest.avi", v, False))
    if os.path.exists(ALOE):
        # A 1280 x 720 window of the photo at its own sharpness as H, moving 3 rows a frame.
        clips.append(("aloeL 1280x720", pan_sources(args.frames, ALOE, size=(720, 1280), step=(0, 3), at=(8, 1)),
                      True))
    two_x(exe, clips)
    if args.no_di:
        return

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
