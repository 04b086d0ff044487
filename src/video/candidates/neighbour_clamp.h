// Colour clamps of one image's pixels to the range of two neighbouring pixels of
// another, moving whole colours (plane 0 decides, planes 1 and 2 follow).
//
// For rows t = y..y+rows-1 and columns c = x..x+width-1: u = src pixel (c, t),
// v = its neighbour, (c, t + 1) below for the vertical member, (c + 1, t) to the
// right for the horizontal one; lo is the one with the smaller luma, hi the other
// (equal lumas: lo = u, hi = v). When dst's luma at (c, t) is below lo's, dst
// (c, t) takes lo's three samples; when above hi's, hi's; otherwise it stays.
// src and dst are addressed with the same (column, row), each with its own step;
// the caller keeps the neighbours inside src. No result, nothing fails.
#pragma once

#include "image/plane.h"

void clampToNeighboursV_8u_P3(const Planes3<unsigned char>& src, Planes3<unsigned char>& dst, int x, int y,
                              int width, int rows);
void clampToNeighboursH_8u_P3(const Planes3<unsigned char>& src, Planes3<unsigned char>& dst, int x, int y,
                              int width, int rows);
