/*
 * The two forms of a command-line option that takes a value (see option_value.h).
 */
#include "option_value.h"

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
