/*
 * A weston module for the benchmark: tells when each client's window
 * surfaces are created and when a buffer reaches them, as the compositor
 * sees it. One line per event, appended to the file named by the
 * environment's COMMIT_WATCH_LOG, with the CLOCK_MONOTONIC time in
 * nanoseconds:
 *
 *   surface NS PID            a wl_surface is created
 *   commit NS PID W H         a window's surface (a desktop-shell role:
 *                             a toplevel or a popup) is committed with a
 *                             buffer attached, W x H pixels
 *
 * Cursor surfaces and other surfaces without a window role are left out of
 * the commits; their creation is still counted.
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <libweston/libweston.h>
#include <libweston/version.h>
/* From libweston 11 on its desktop-shell helpers are part of libweston. */
#if WESTON_VERSION_MAJOR >= 11
#include <libweston/desktop.h>
#else
#include <libweston-desktop/libweston-desktop.h>
#endif
#include <wayland-server-core.h>

int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[]);

struct commit_watch {
	struct wl_listener create_surface;
	struct wl_listener destroy;
	int fd;
};

/* One per watched surface, freed with it. */
struct watched_surface {
	struct commit_watch *watch;
	struct wl_listener commit;
	struct wl_listener destroy;
};

static long long
now_ns(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static pid_t
client_pid(struct weston_surface *surface)
{
	pid_t pid = 0;
	if (surface->resource)
		wl_client_get_credentials(wl_resource_get_client(surface->resource), &pid, NULL,
					  NULL);
	return pid;
}

/* One write per line, so lines of a log opened with O_APPEND never mix. */
static void
log_line(struct commit_watch *watch, const char *line)
{
	if (write(watch->fd, line, strlen(line)) < 0)
		weston_log("commit-watch: cannot write the log\n");
}

static void
surface_committed(struct wl_listener *listener, void *data)
{
	struct watched_surface *ws = wl_container_of(listener, ws, commit);
	struct weston_surface *surface = data;
	char line[128];

	if (!surface->buffer_ref.buffer || !weston_surface_is_desktop_surface(surface))
		return;
	snprintf(line, sizeof line, "commit %lld %d %d %d\n", now_ns(), (int)client_pid(surface),
		 surface->width, surface->height);
	log_line(ws->watch, line);
}

static void
surface_destroyed(struct wl_listener *listener, void *data)
{
	struct watched_surface *ws = wl_container_of(listener, ws, destroy);
	(void)data;
	wl_list_remove(&ws->commit.link);
	wl_list_remove(&ws->destroy.link);
	free(ws);
}

static void
surface_created(struct wl_listener *listener, void *data)
{
	struct commit_watch *watch = wl_container_of(listener, watch, create_surface);
	struct weston_surface *surface = data;
	struct watched_surface *ws = calloc(1, sizeof *ws);
	char line[96];

	snprintf(line, sizeof line, "surface %lld %d\n", now_ns(), (int)client_pid(surface));
	log_line(watch, line);
	if (!ws)
		return;
	ws->watch = watch;
	ws->commit.notify = surface_committed;
	wl_signal_add(&surface->commit_signal, &ws->commit);
	ws->destroy.notify = surface_destroyed;
	wl_signal_add(&surface->destroy_signal, &ws->destroy);
}

static void
compositor_destroyed(struct wl_listener *listener, void *data)
{
	struct commit_watch *watch = wl_container_of(listener, watch, destroy);
	(void)data;
	wl_list_remove(&watch->create_surface.link);
	wl_list_remove(&watch->destroy.link);
	close(watch->fd);
	free(watch);
}

WL_EXPORT int
wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[])
{
	const char *path = getenv("COMMIT_WATCH_LOG");
	struct commit_watch *watch;

	(void)argc;
	(void)argv;
	if (!path) {
		weston_log("commit-watch: COMMIT_WATCH_LOG is not set\n");
		return -1;
	}
	watch = calloc(1, sizeof *watch);
	if (!watch)
		return -1;
	watch->fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
	if (watch->fd < 0) {
		weston_log("commit-watch: cannot open %s\n", path);
		free(watch);
		return -1;
	}
	watch->create_surface.notify = surface_created;
	wl_signal_add(&compositor->create_surface_signal, &watch->create_surface);
	watch->destroy.notify = compositor_destroyed;
	wl_signal_add(&compositor->destroy_signal, &watch->destroy);
	return 0;
}
