/* A preload library for the close stress (close_stress.py --slow-frame-callback):
 * every wl_callback a thread other than the main one destroys is destroyed 30 ms
 * late. Qt's Wayland plugin destroys a window's frame callback in the listener
 * its frame-event thread runs, and in QWaylandWindow::reset() on the main thread
 * as the window is hidden or destroyed; where nothing orders the two (Qt 6.4.0
 * to 6.4.2) a close while a frame callback is under way then meets the
 * listener's destroy in about one close in ten rather than one in a thousand.
 * It changes no order of anything, only how long the listener takes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client-core.h>

void wl_proxy_destroy(struct wl_proxy *proxy) {
    static void (*real_destroy)(struct wl_proxy *);
    if (!real_destroy) real_destroy = (void (*)(struct wl_proxy *))dlsym(RTLD_NEXT, "wl_proxy_destroy");
    if (syscall(SYS_gettid) != getpid() && strcmp(wl_proxy_get_class(proxy), "wl_callback") == 0) {
        const struct timespec late = {0, 30 * 1000 * 1000};
        nanosleep(&late, NULL);
    }
    real_destroy(proxy);
}
