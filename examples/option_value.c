/*
 * The two forms of a command-line option that takes a value (see option_value.h).
 */
#include "option_value.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

size_t optionNameLength(const char* arg) {
    const char* eq = strchr(arg, '=');
    return eq ? (size_t)(eq - arg) : strlen(arg);
}

int optionIs(const char* arg, const char* flag) {
    const size_t n = optionNameLength(arg);
    return strlen(flag) == n && strncmp(arg, flag, n) == 0;
}

int optionHasValue(const char* arg) {
    return strchr(arg, '=') != NULL;
}

const char* optionValue(int argc, char** argv, int* i) {
    const char* eq = strchr(argv[*i], '=');
    if (eq) return eq + 1;
    if (*i + 1 >= argc) return NULL;
    return argv[++*i];
}

static int isDigit(char c) { return c >= '0' && c <= '9'; }

int parseDecimal(const char* text, double* value) {
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    int digits = 0;
    while (isDigit(*p)) ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (isDigit(*p)) ++p, ++digits;
    }
    if (digits == 0) return 0;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        if (!isDigit(*p)) return 0;
        while (isDigit(*p)) ++p;
    }
    if (*p != '\0') return 0;
    /* strtod reads exactly this text: it is of the form strtod takes. */
    errno = 0;
    const double v = strtod(text, NULL);
    if (errno == ERANGE) return 0; /* beyond a double's range, or below its least step */
    *value = v;
    return 1;
}
