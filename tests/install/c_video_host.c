/* A minimal C host of the video library: includes its header and calls exports. */
#include <kelvo/kelvo_video.h>
#include <stdio.h>

int main(void) {
    Params2X p2 = {0};
    ParamsDI pd = {0};
    ObjHandle* h;
    (void)p2;
    (void)pd;
    h = vkRez2XInit(NULL, NULL, NULL, 10, 0, 8, 6, KELVO_VIDEO_8U);
    if (h == NULL || ObjGetId(h) != KELVO_REZ2X_8U) {
        fprintf(stderr, "vkRez2XInit did not make a Rez2X handle\n");
        return 1;
    }
    if (vkRez2XProc(h, NULL, 100, NULL, 0, 0, 0) != KELVO_VIDEO_NO_SOURCE || ObjFree(h) != 1) {
        fprintf(stderr, "a pipeline without a frame source did not answer as expected\n");
        return 1;
    }
    if (vkSetupLib(-1, NULL) != 0) return 1;
    return 0;
}
