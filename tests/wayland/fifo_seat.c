/*
 * A weston module for the end-to-end tests: a seat with a pointer and a
 * keyboard, driven by text commands read from a FIFO, one a line:
 *
 *   motion X Y          move the pointer to X, Y on the output
 *   button N 1|0        press (1) or release (0) mouse button N: 1 left, 2 middle, 3 right;
 *                       a release of a button that is up does nothing
 *   place TITLE X Y     move the topmost mapped window with this title to X, Y
 *   views SEQ           write the mapped windows to the reply file, first line SEQ
 *
 * The pointer is not drawn. The reply file's first line is SEQ and GRAB, 1 while
 * the shell holds the pointer for a move or a resize, then one window a line,
 * topmost first:
 *   X Y WIDTH HEIGHT FOCUSED MAXIMIZED PID TITLE
 * where FOCUSED is 1 for the window that has this seat's keyboard (the
 * activated one: the shell activates through the keyboard focus).
 * It is written beside itself and renamed into place, so a reader never sees
 * half of it. The FIFO's and the reply file's paths come from the environment
 * (FIFO_SEAT_INPUT, FIFO_SEAT_REPLY).
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <libweston/libweston.h>
#include <libweston/version.h>
#if WESTON_VERSION_MAJOR >= 12
#include <libweston/desktop.h>
#else
#include <libweston-desktop/libweston-desktop.h>
#endif
#include <wayland-server-core.h>

/* What backends use to feed input; libweston exports these without
 * installing the header that declares them (libweston/backend.h), so the
 * declarations follow each release's: from 13 on a position is a
 * weston_coord_global, and from 16 on motion and button take an event
 * struct, which the public header builds. A declaration that does not match
 * the library is not caught by the compiler; libweston 16 called with the
 * old arguments crashes in the shell's button bindings. */
void weston_seat_init(struct weston_seat *seat, struct weston_compositor *compositor,
		      const char *seat_name);
void weston_seat_release(struct weston_seat *seat);
int weston_seat_init_pointer(struct weston_seat *seat);
int weston_seat_init_keyboard(struct weston_seat *seat, struct xkb_keymap *keymap);
#if WESTON_VERSION_MAJOR >= 16
void notify_motion(const struct weston_pointer_motion_event *event);
void notify_button(const struct weston_pointer_button_event *event);
#elif WESTON_VERSION_MAJOR >= 13
void notify_motion_absolute(struct weston_seat *seat, const struct timespec *time,
			    struct weston_coord_global pos);
void notify_button(struct weston_seat *seat, const struct timespec *time, int32_t button,
		   enum wl_pointer_button_state state);
#else
void notify_motion_absolute(struct weston_seat *seat, const struct timespec *time,
			    double x, double y);
void notify_button(struct weston_seat *seat, const struct timespec *time, int32_t button,
		   enum wl_pointer_button_state state);
#endif
void notify_pointer_frame(struct weston_seat *seat);

int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[]);

struct fifo_seat {
	struct weston_compositor *compositor;
	struct weston_seat seat;
	struct wl_event_source *source;
	struct wl_listener destroy_listener;
	int fd;
	char *reply_path;
	char line[512];
	size_t used;
	unsigned held; /* bit N-1 set while button N is down */
};

/* The pointer to X, Y on the output, as a device with absolute positions
 * moves it. */
static void
move_pointer(struct weston_seat *seat, struct timespec *time, double x, double y)
{
#if WESTON_VERSION_MAJOR >= 13
	struct weston_coord_global pos = { .c = weston_coord(x, y) };
#endif
#if WESTON_VERSION_MAJOR >= 16
	struct weston_pointer_motion_event event;

	weston_pointer_motion_event_init(&event, time, seat, WESTON_POINTER_MOTION_ABS, &pos,
					 NULL, NULL);
	notify_motion(&event);
#elif WESTON_VERSION_MAJOR >= 13
	notify_motion_absolute(seat, time, pos);
#else
	notify_motion_absolute(seat, time, x, y);
#endif
}

static void
change_button(struct weston_seat *seat, struct timespec *time, int button,
	      enum wl_pointer_button_state state)
{
#if WESTON_VERSION_MAJOR >= 16
	struct weston_pointer_button_event event;

	weston_pointer_button_event_init(&event, time, seat, (uint32_t)button, state);
	notify_button(&event);
#else
	notify_button(seat, time, button, state);
#endif
}

static void
view_position(struct weston_view *view, int *x, int *y)
{
#if WESTON_VERSION_MAJOR >= 13
	struct weston_coord_global pos = weston_view_get_pos_offset_global(view);

	*x = (int)pos.c.x;
	*y = (int)pos.c.y;
#else
	*x = (int)view->geometry.x;
	*y = (int)view->geometry.y;
#endif
}

static void
set_view_position(struct weston_view *view, float x, float y)
{
#if WESTON_VERSION_MAJOR >= 13
	struct weston_coord_global pos = { .c = weston_coord(x, y) };

	weston_view_set_position(view, pos);
#else
	weston_view_set_position(view, x, y);
#endif
}

static struct weston_desktop_surface *
desktop_surface_of(struct weston_view *view)
{
	if (!weston_view_is_mapped(view) || !weston_surface_is_desktop_surface(view->surface))
		return NULL;
	return weston_surface_get_desktop_surface(view->surface);
}

static void
write_views(struct fifo_seat *fs, const char *seq)
{
	char tmp[4096];
	struct weston_keyboard *keyboard = weston_seat_get_keyboard(&fs->seat);
	struct weston_pointer *pointer = weston_seat_get_pointer(&fs->seat);
	struct weston_view *view;
	FILE *out;

	snprintf(tmp, sizeof tmp, "%s.part", fs->reply_path);
	out = fopen(tmp, "w");
	if (!out) {
		weston_log("fifo-seat: cannot write %s: %s\n", tmp, strerror(errno));
		return;
	}
	fprintf(out, "%s %d\n", seq, pointer && pointer->grab != &pointer->default_grab);
	wl_list_for_each(view, &fs->compositor->view_list, link) {
		struct weston_desktop_surface *ds = desktop_surface_of(view);
		const char *title;
		int focused, x, y;

		if (!ds)
			continue;
		title = weston_desktop_surface_get_title(ds);
		focused = keyboard && keyboard->focus &&
			  weston_surface_get_main_surface(keyboard->focus) == view->surface;
		view_position(view, &x, &y);
		fprintf(out, "%d %d %d %d %d %d %d %s\n", x, y,
			view->surface->width, view->surface->height,
			focused,
			weston_desktop_surface_get_maximized(ds),
			(int)weston_desktop_surface_get_pid(ds), title ? title : "");
	}
	fclose(out);
	rename(tmp, fs->reply_path);
}

static void
place_view(struct fifo_seat *fs, const char *title, float x, float y)
{
	struct weston_view *view;

	wl_list_for_each(view, &fs->compositor->view_list, link) {
		struct weston_desktop_surface *ds = desktop_surface_of(view);
		const char *own;

		if (!ds)
			continue;
		own = weston_desktop_surface_get_title(ds);
		if (own && strcmp(own, title) == 0) {
			set_view_position(view, x, y);
			weston_compositor_schedule_repaint(fs->compositor);
			return;
		}
	}
	weston_log("fifo-seat: no window titled '%s' to place\n", title);
}

static int
linux_button(int number)
{
	switch (number) {
	case 1: return BTN_LEFT;
	case 2: return BTN_MIDDLE;
	case 3: return BTN_RIGHT;
	default: return -1;
	}
}

static void
run_command(struct fifo_seat *fs, char *line)
{
	struct timespec now;
	double x, y;
	int number, pressed;
	char seq[32];

	weston_compositor_get_time(&now);
	if (sscanf(line, "motion %lf %lf", &x, &y) == 2) {
		move_pointer(&fs->seat, &now, x, y);
		notify_pointer_frame(&fs->seat);
	} else if (sscanf(line, "button %d %d", &number, &pressed) == 2 &&
		   linux_button(number) >= 0) {
		unsigned bit = 1u << (number - 1);

		/* As a real device: no release of a button that is up, no second
		 * press of one that is down. The compositor counts them. */
		if (!pressed == !(fs->held & bit))
			return;
		fs->held ^= bit;
		change_button(&fs->seat, &now, linux_button(number),
			      pressed ? WL_POINTER_BUTTON_STATE_PRESSED
				      : WL_POINTER_BUTTON_STATE_RELEASED);
		notify_pointer_frame(&fs->seat);
	} else if (strncmp(line, "place ", 6) == 0) {
		/* The title may hold spaces: the two numbers are the last words. */
		char *last = strrchr(line, ' ');
		char *before;

		if (!last || last == line + 5)
			goto bad;
		*last = '\0';
		before = strrchr(line, ' ');
		if (!before || before == line + 5)
			goto bad;
		*before = '\0';
		place_view(fs, line + 6, strtof(before + 1, NULL), strtof(last + 1, NULL));
	} else if (sscanf(line, "views %31s", seq) == 1) {
		write_views(fs, seq);
	} else {
		goto bad;
	}
	return;
bad:
	weston_log("fifo-seat: bad command '%s'\n", line);
}

static int
on_readable(int fd, uint32_t mask, void *data)
{
	struct fifo_seat *fs = data;
	ssize_t n;

	(void)mask;
	while ((n = read(fd, fs->line + fs->used, sizeof fs->line - 1 - fs->used)) > 0) {
		char *start = fs->line, *end;

		fs->used += (size_t)n;
		fs->line[fs->used] = '\0';
		while ((end = strchr(start, '\n'))) {
			*end = '\0';
			run_command(fs, start);
			start = end + 1;
		}
		fs->used -= (size_t)(start - fs->line);
		memmove(fs->line, start, fs->used);
		if (fs->used == sizeof fs->line - 1)
			fs->used = 0; /* a line too long for any command */
	}
	return 0;
}

static void
on_compositor_destroy(struct wl_listener *listener, void *data)
{
	struct fifo_seat *fs = wl_container_of(listener, fs, destroy_listener);

	(void)data;
	wl_list_remove(&fs->destroy_listener.link);
	wl_event_source_remove(fs->source);
	close(fs->fd);
	weston_seat_release(&fs->seat);
	free(fs->reply_path);
	free(fs);
}

WL_EXPORT int
wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[])
{
	const char *input = getenv("FIFO_SEAT_INPUT");
	const char *reply = getenv("FIFO_SEAT_REPLY");
	struct fifo_seat *fs;

	(void)argc;
	(void)argv;
	if (!input || !reply) {
		weston_log("fifo-seat: FIFO_SEAT_INPUT and FIFO_SEAT_REPLY must be set\n");
		return -1;
	}
	fs = calloc(1, sizeof *fs);
	if (!fs)
		return -1;
	/* Read and write: the FIFO never reads as ended while no writer has it open. */
	fs->fd = open(input, O_RDWR | O_NONBLOCK | O_CLOEXEC);
	if (fs->fd < 0) {
		weston_log("fifo-seat: cannot open %s: %s\n", input, strerror(errno));
		free(fs);
		return -1;
	}
	fs->compositor = compositor;
	/* Screenshots show the windows alone, as an X server's do: the pointer
	 * is never drawn. */
	weston_layer_unset_position(&compositor->cursor_layer);
	fs->reply_path = strdup(reply);
	weston_seat_init(&fs->seat, compositor, "fifo-seat");
	weston_seat_init_pointer(&fs->seat);
	if (weston_seat_init_keyboard(&fs->seat, NULL) < 0)
		weston_log("fifo-seat: no keyboard; activation comes from the shell alone\n");
	fs->source = wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display),
					  fs->fd, WL_EVENT_READABLE, on_readable, fs);
	fs->destroy_listener.notify = on_compositor_destroy;
	wl_signal_add(&compositor->destroy_signal, &fs->destroy_listener);
	weston_log("fifo-seat: reading %s\n", input);
	return 0;
}
