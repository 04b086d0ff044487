// Field split and merge of packed three-sample images whose rows are exactly
// 3 x width samples long.
//
// splitField copies image rows firstRow, firstRow + 2, ..., height / 2 rows in all
// (height / 2 truncated), into consecutive rows of the half-height buffer;
// mergeField copies the buffer's rows back into those image rows. The caller keeps
// firstRow + 2 (height / 2 - 1) inside the image.
#pragma once

void splitField(int firstRow, const unsigned char* image, int width, int height, unsigned char* buffer);
void splitField(int firstRow, const short* image, int width, int height, short* buffer);
void mergeField(int firstRow, unsigned char* image, int width, int height, const unsigned char* buffer);
void mergeField(int firstRow, short* image, int width, int height, const short* buffer);
