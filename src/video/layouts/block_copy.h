// Block get and put between four-sample images and packed three-sample blocks.
// All row steps are in samples.
//
// Put: the w x h pixels of the block from (blockX, blockY) go into the image at
// (x, y), three samples into three image channels (1, 2, 3, or 0, 1, 2 for the
// `Low` members), the fourth channel untouched. No clipping: the caller keeps the
// region inside both.
// Get: the whole w x h block is filled from the W x H image at (x, y), which may
// lie partly or wholly outside the image: every block pixel takes the image pixel
// nearest to its position (edges and corners replicated). An image without pixels
// gives zero samples.
//
// 16-bit clamps: putBlock_16s writes negative block samples as 0; getBlock_16s
// reads image samples of 32768 and above (negative as signed values) as 32767.
// The NoClamp members and the 8-bit ones copy samples unchanged. All return 1.
#pragma once

int putBlock_16s(short* image, int imageStep, int x, int y, int w, int h, const short* block, int blockStep,
                 int blockX, int blockY);
int putBlockNoClamp_16s(short* image, int imageStep, int x, int y, int w, int h, const short* block, int blockStep,
                        int blockX, int blockY);
int getBlock_16s(short* block, int blockStep, int w, int h, const short* image, int imageStep, int W, int H, int x,
                 int y);
int getBlockNoClamp_16s(short* block, int blockStep, int w, int h, const short* image, int imageStep, int W, int H,
                        int x, int y);

int putBlock_8u(unsigned char* image, int imageStep, int x, int y, int w, int h, const unsigned char* block,
                int blockStep, int blockX, int blockY);
int putBlockLow_8u(unsigned char* image, int imageStep, int x, int y, int w, int h, const unsigned char* block,
                   int blockStep, int blockX, int blockY);
int getBlock_8u(unsigned char* block, int blockStep, int w, int h, const unsigned char* image, int imageStep, int W,
                int H, int x, int y);
int getBlockLow_8u(unsigned char* block, int blockStep, int w, int h, const unsigned char* image, int imageStep,
                   int W, int H, int x, int y);
