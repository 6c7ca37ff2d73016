/* Preloaded into the program by the tests that need a machine without PDFium: every attempt to
   load libpdfium.so fails as if the file were missing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

void* dlopen(const char* file, int mode) {
    static void* (*real_dlopen)(const char*, int);
    if (!real_dlopen)
        real_dlopen = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
    if (file) {
        const char* tail = "libpdfium.so";
        const size_t n = strlen(file), t = strlen(tail);
        if (n >= t && strcmp(file + n - t, tail) == 0)
            return NULL;
    }
    return real_dlopen(file, mode);
}
