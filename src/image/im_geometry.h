// Fillers of the kit's size and region records.
#pragma once

#include "kit/kit_types.h"

// Fills *out with (width, height) and returns it.
inline ImSize makeSize(ImSize* out, int width, int height) {
    out->width = width;
    out->height = height;
    return *out;
}

// Fills *out with the origin (x, y) and the size *size, and returns it.
inline ImRect makeRect(ImRect* out, int x, int y, const ImSize* size) {
    out->x = x;
    out->y = y;
    out->width = size->width;
    out->height = size->height;
    return *out;
}
