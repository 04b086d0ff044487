/*
 * The two forms of a command-line option that takes a value, shared by the
 * example programs: "--flag VALUE" (two arguments) and "--flag=VALUE" (one),
 * and the one form of a number they take.
 */
#ifndef KELVO_EXAMPLES_OPTION_VALUE_H
#define KELVO_EXAMPLES_OPTION_VALUE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The length of the option's name in arg: up to its first '=', or all of it. */
size_t optionNameLength(const char* arg);

/* 1 when arg names flag, alone ("--flag") or with a value ("--flag=..."). */
int optionIs(const char* arg, const char* flag);

/* 1 when arg carries its value after an '='. */
int optionHasValue(const char* arg);

/* The value of the option at argv[*i]: the text after its '=', or else the
 * next argument (*i then moves on to it). NULL when there is none. */
const char* optionValue(int argc, char** argv, int* i);

/* A number as the programs take it: decimal, an optional sign, digits with at
 * most one point among them, and an optional exponent (e or E, an optional
 * sign, digits), and nothing else: no spaces before or after, no hexadecimal,
 * no "inf" or "nan". Returns 1 with the value in *value, 0 when the text is not
 * such a number or its value is beyond the range of a double. */
int parseDecimal(const char* text, double* value);

#ifdef __cplusplus
}
#endif

#endif
