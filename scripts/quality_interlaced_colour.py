#!/usr/bin/env python3
"""Colour of interlaced 4:2:0 video through kelvo-video against ffmpeg's bwdif.
Not run by CI.

A progressive 4:2:0 clip pans across a photo (a 320 x 240 window moving 3
pixels right and 1 down a frame, as scripts/run-video-example.sh makes it);
ffmpeg's interlace filter weaves each two of its frames into one interlaced
frame (top field first; its vertical low-pass off unless --lowpass is given), in
which colour row i belongs to field i mod 2 as luma rows do. Each method
delivers one frame per field (kelvo-video --deinterlace --tff, bwdif
mode=send_field:parity=tff), so output n stands for progressive frame n.

Printed per method, over all outputs: the PSNR of Y, U and V against the
progressive frames (8-pixel crop of the colour planes, 16 of the luma), the
vertical comb of the colour planes (the mean over U and V of |row - mean of
its two neighbours|, the same crop; the progressive source and the interlaced
input are given for scale), and how many colour rows of the field each output
keeps come back bit-identical to the interlaced input's.

With --2x also kelvo-video --deinterlace-2x against bwdif followed by ffmpeg's
Lanczos 2x, on a progressive source twice the size (the window of 640 x 480
moving 6 and 2 pixels a frame over opencv-doc's aloeL.jpg, or --photo-2x,
whose 2 x 2 means make the 320 x 240 clip): the
PSNR of U and V of the 640 x 480 outputs against it, and their comb.

usage: scripts/quality_interlaced_colour.py [--kelvo-video PATH] [--photo PATH] [--frames N] [--lowpass] [--2x]
"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quality_common as q  # noqa: E402


def y4m_frames(data):
    """(Y, U, V) arrays of a 4:2:0 Y4M stream."""
    import numpy as np
    end = data.index(b"\n")
    fields = dict((t[0], t[1:]) for t in data[:end].decode().split()[1:])
    w, h = int(fields["W"]), int(fields["H"])
    cw, ch = (w + 1) // 2, (h + 1) // 2
    ys, us, vs, pos = [], [], [], end + 1
    while pos < len(data):
        pos = data.index(b"\n", pos) + 1
        ys.append(np.frombuffer(data, np.uint8, w * h, pos).reshape(h, w))
        us.append(np.frombuffer(data, np.uint8, cw * ch, pos + w * h).reshape(ch, cw))
        vs.append(np.frombuffer(data, np.uint8, cw * ch, pos + w * h + cw * ch).reshape(ch, cw))
        pos += w * h + 2 * cw * ch
    return np.array(ys), np.array(us), np.array(vs)


def pan_clip(photo, frames, w, h, dx, dy, x0, y0):
    """The progressive 4:2:0 pan as a Y4M stream."""
    vf = "crop=%d:%d:'%d+%d*n':'%d+%d*n',format=yuv420p" % (w, h, x0, dx, y0, dy)
    return subprocess.run(["ffmpeg", "-v", "error", "-loop", "1", "-i", photo, "-vf", vf, "-r", "25", "-frames:v",
                           str(frames), "-f", "yuv4mpegpipe", "-"], check=True, capture_output=True).stdout


def ffmpeg(data, vf):
    return subprocess.run(["ffmpeg", "-v", "error", "-f", "yuv4mpegpipe", "-i", "-", "-vf", vf, "-pix_fmt",
                           "yuv420p", "-f", "yuv4mpegpipe", "-strict", "-1", "-"], input=data, check=True,
                          capture_output=True).stdout


def tagged(data, tag):
    """The stream with its interlacing tag set (ffmpeg's may say Ip or nothing)."""
    end = data.index(b"\n")
    tokens = [t for t in data[:end].split(b" ") if not t.startswith(b"I")]
    return b" ".join(tokens[:3] + [tag] + tokens[3:]) + data[end:]


def comb(planes, crop):
    import numpy as np
    p = planes[:, crop:planes.shape[1] - crop, crop:planes.shape[2] - crop].astype(np.float64)
    return float(np.mean(np.abs(p[:, 1:-1] - (p[:, :-2] + p[:, 2:]) / 2.0)))


def psnr(a, b, crop):
    import numpy as np
    n = min(len(a), len(b))
    return float(np.mean([q.psnr(a[i].astype(np.float64), b[i].astype(np.float64), crop=crop) for i in range(n)]))


def report(label, out, truth, interlaced=None):
    y, u, v = out
    ty, tu, tv = truth
    n = min(len(u), len(tu))
    row = "%-28s %7.2f %7.2f %7.2f %7.2f" % (label, psnr(y, ty, 16), psnr(u, tu, 8), psnr(v, tv, 8),
                                             (comb(u[:n], 8) + comb(v[:n], 8)) / 2)
    if interlaced is not None:
        _, iu, iv = interlaced
        same = total = 0
        for k in range(n):
            src = k // 2
            if src >= len(iu):
                break
            kept = k % 2  # top field first: output 2j keeps the top (even) rows
            for plane, source in ((u, iu), (v, iv)):
                a, b = plane[k][kept::2], source[src][kept::2]
                same += int((a == b).all(axis=1).sum())
                total += a.shape[0]
        row += " %9d/%d" % (same, total)
    print(row)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kelvo-video")
    ap.add_argument("--photo", default=os.path.join(q.ROOT, "data", "coffee.jpg"))
    ap.add_argument("--frames", type=int, default=48, help="progressive frames")
    ap.add_argument("--lowpass", action="store_true", help="the interlace filter's vertical low-pass on")
    ap.add_argument("--2x", dest="twice", action="store_true", help="also --deinterlace-2x")
    ap.add_argument("--photo-2x", default="/usr/share/doc/opencv-doc/examples/data/aloeL.jpg",
                    help="photo of the --2x clip (at least 1002 x 654)")
    args = ap.parse_args()
    q.require_tools()
    exe = q.kelvo_video_path(args.kelvo_video)
    lowpass = "linear" if args.lowpass else "off"

    source = pan_clip(args.photo, args.frames, 320, 240, 3, 1, 40, 40)
    interlaced = tagged(ffmpeg(source, "interlace=scan=tff:lowpass=%s" % lowpass), b"It")
    truth = y4m_frames(source)
    kelvo = subprocess.run([exe, "--deinterlace", "--tff", "--quiet", "-", "-"], input=interlaced, check=True,
                           capture_output=True).stdout
    bwdif = ffmpeg(interlaced, "bwdif=mode=send_field:parity=tff")
    print("%d progressive frames, 320 x 240, panned 3 right and 1 down a frame; interlace lowpass=%s" %
          (args.frames, lowpass))
    print("%-28s %7s %7s %7s %7s %s" % ("", "PSNR-Y", "PSNR-U", "PSNR-V", "comb", "kept colour rows identical"))
    print("%-28s %7s %7s %7s %7.2f" % ("progressive source", "", "", "", (comb(truth[1], 8) + comb(truth[2], 8)) / 2))
    inter = y4m_frames(interlaced)
    print("%-28s %7s %7s %7s %7.2f" % ("interlaced input", "", "", "", (comb(inter[1], 8) + comb(inter[2], 8)) / 2))
    report("kelvo-video --deinterlace", y4m_frames(kelvo), truth, inter)
    report("ffmpeg bwdif", y4m_frames(bwdif), truth, inter)

    if args.twice:
        big_clip = pan_clip(args.photo_2x, args.frames, 640, 480, 6, 2, 80, 80)
        big = y4m_frames(big_clip)
        small = ffmpeg(big_clip, "scale=320:240:flags=area")
        small_interlaced = tagged(ffmpeg(small, "interlace=scan=tff:lowpass=%s" % lowpass), b"It")
        kelvo2 = subprocess.run([exe, "--deinterlace-2x", "--tff", "--quiet", "-", "-"], input=small_interlaced,
                                check=True, capture_output=True).stdout
        bwdif2 = ffmpeg(small_interlaced, "bwdif=mode=send_field:parity=tff,scale=640:480:flags=lanczos")
        print("\n2x: 640 x 480 outputs against the 640 x 480 progressive source")
        print("%-28s %7s %7.2f" % ("progressive source", "comb", (comb(big[1], 8) + comb(big[2], 8)) / 2))
        report("kelvo-video --deinterlace-2x", y4m_frames(kelvo2), big)
        report("bwdif + Lanczos 2x", y4m_frames(bwdif2), big)


if __name__ == "__main__":
    main()
