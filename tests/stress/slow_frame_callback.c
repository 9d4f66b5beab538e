/* A preload library for the close stress (close_stress.py --slow-frame-callback).
 * Qt's Wayland plugin destroys a window's frame callback in the listener its
 * frame-event thread runs, and in QWaylandWindow::reset() on the main thread as
 * the window is hidden or destroyed; Qt 6.4.0 to 6.4.2 order the two by no lock.
 * Here a wl_callback that a thread other than the main one destroys is destroyed
 * up to 30 ms late: at once when the main thread destroys the same callback in
 * that time, after the main thread's destroy. No order of events that the
 * program could not meet on its own is made, only the moment in which the main
 * thread's destroy meets the listener's is held open; without this library it
 * lasts as long as the listener's few calls before its destroy. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client-core.h>

static _Atomic(struct wl_proxy *) held;  /* the callback a listener is destroying */
static atomic_bool destroyedByMain;

static int onMainThread(void) { return syscall(SYS_gettid) == getpid(); }

void wl_proxy_destroy(struct wl_proxy *proxy) {
    static void (*real_destroy)(struct wl_proxy *);
    if (!real_destroy) real_destroy = (void (*)(struct wl_proxy *))dlsym(RTLD_NEXT, "wl_proxy_destroy");
    if (onMainThread()) {
        real_destroy(proxy);
        if (atomic_load(&held) == proxy) atomic_store(&destroyedByMain, 1);
        return;
    }
    if (strcmp(wl_proxy_get_class(proxy), "wl_callback") == 0) {
        atomic_store(&destroyedByMain, 0);
        atomic_store(&held, proxy);
        const struct timespec tick = {0, 100 * 1000};
        for (int ticks = 0; ticks < 300 && !atomic_load(&destroyedByMain); ++ticks)
            nanosleep(&tick, NULL);
        atomic_store(&held, NULL);
    }
    real_destroy(proxy);
}
