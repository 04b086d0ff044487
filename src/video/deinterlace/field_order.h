// Field order of interlaced video, one vocabulary from the settings of the
// deinterlace stage to the field routines:
//  - `Field`: a frame's even field (rows 0, 2, 4, ...) or odd field (rows 1, 3, ...);
//  - `FieldTurn`: whether a time stands for the earlier or the later field of its
//    frame (what the time model knows, without the stream's order);
//  - `FieldOrder`: the stream's order (which field every frame shows first), which
//    turns a turn into a field and back;
//  - `FieldPick`: what one deinterlace request needs: the field it keeps and the
//    stream's order.
// The interface's `oddFieldFirst` flag becomes a `FieldOrder` once, where the
// pipeline takes its settings (fieldOrderOf).
#pragma once

#include <cstdint>

enum class Field : std::uint8_t { even = 0, odd = 1 };

enum class FieldTurn : std::uint8_t { first, second };

constexpr Field otherField(Field f) { return f == Field::even ? Field::odd : Field::even; }

// The frame row of the field's first row: 0 for the even field, 1 for the odd one.
constexpr int firstRow(Field f) { return f == Field::even ? 0 : 1; }

struct FieldOrder {
    Field first = Field::odd;  // the field every frame shows first

    constexpr Field at(FieldTurn t) const { return t == FieldTurn::first ? first : otherField(first); }
    constexpr FieldTurn turnOf(Field f) const { return f == first ? FieldTurn::first : FieldTurn::second; }
};

// The interface's flag: non-zero when the odd field is the earlier one.
constexpr FieldOrder fieldOrderOf(std::int32_t oddFieldFirst) {
    return FieldOrder{oddFieldFirst != 0 ? Field::odd : Field::even};
}

struct FieldPick {
    Field current = Field::even;  // the field the request keeps
    FieldOrder order;             // the stream's order

    constexpr bool currentFirst() const { return order.turnOf(current) == FieldTurn::first; }
};
