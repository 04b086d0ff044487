// In-place colour operations on buffers of four-sample pixels (rows `step` bytes
// apart).
//
// swapRB exchanges bytes 0 and 2 of every four-byte pixel. Returns 1.
//
// yCbCrToRgbPacked / rgbToYCbCrPacked convert samples 1, 2, 3 of every pixel
// between BT.601 video-range Y, Cb, Cr and R, G, B; sample 0 is never changed.
// Sample type 0: bytes, the kit's fixed-point conversion (through a copy of the
// buffer; MemoryException when the copy cannot be allocated). Sample type 1:
// unsigned 16-bit samples over 0..32768 (yCbCrToRgbARGB_16u / rgbToYCbCrARGB_16u).
// Sample type 2: nothing to convert. Result 1; 0 with nothing done for another
// sample type.
#pragma once

int swapRB(unsigned char* data, int step, int width, int height);

int yCbCrToRgbPacked(int sampleType, void* data, int step, int width, int height);
int rgbToYCbCrPacked(int sampleType, void* data, int step, int width, int height);
