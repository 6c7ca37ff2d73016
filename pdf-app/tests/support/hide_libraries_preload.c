/* Preloaded by the tests that need a machine without some system libraries: every attempt to
   load a library whose file name is in LUMORA_HIDDEN_LIBRARIES (a colon list) fails as if the
   file were missing. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

static int hidden(const char *file) {
    const char *list = getenv("LUMORA_HIDDEN_LIBRARIES");
    const char *slash = strrchr(file, '/');
    const char *name = slash ? slash + 1 : file;
    const size_t n = strlen(name);
    while (list && *list) {
        const char *end = strchr(list, ':');
        const size_t len = end ? (size_t)(end - list) : strlen(list);
        if (len == n && strncmp(list, name, n) == 0)
            return 1;
        list = end ? end + 1 : NULL;
    }
    return 0;
}

void *dlopen(const char *file, int mode) {
    static void *(*real_dlopen)(const char *, int);
    if (!real_dlopen)
        real_dlopen = (void *(*)(const char *, int))dlsym(RTLD_NEXT, "dlopen");
    if (file && hidden(file))
        return NULL;
    return real_dlopen(file, mode);
}
