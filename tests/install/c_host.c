/* A minimal C host: includes the public header and calls an export. */
#include <kelvo/kelvo.h>
#include <stdio.h>

int main(void) {
    KelvoJob job = {0};
    NoiseInfo info = {{0}};
    (void)job;
    (void)info;
    if (vkSetupLib(-1, NULL) != 0) {
        fprintf(stderr, "vkSetupLib(-1) did not return 0\n");
        return 1;
    }
    return 0;
}
