/*
 * Real pointer and keyboard input for the desktop tests, as a Wayland client
 * of the compositor under test, through whichever of two protocols it offers:
 * KWin's org_kde_kwin_fake_input, or wlroots' virtual pointer with the
 * virtual keyboard (sway). Commands come on stdin, one a line:
 *
 *   motion X Y        move the pointer to X, Y in the compositor's coordinates
 *   button N 1|0      press (1) or release (0) mouse button N: 1 left, 2 middle, 3 right
 *   key CODE 1|0      press or release the key of this evdev code (56 left Alt, 62 F4)
 *   sync TOKEN        wait until the compositor has handled all that came before,
 *                     then write TOKEN and a newline to stdout
 *
 * Usage: desktop_input WIDTH HEIGHT, the output's size, which the virtual
 * pointer's absolute motion needs. On start it writes "ready" once the
 * devices are made. It ends at the end of its input, or with status 1 when
 * the compositor offers neither protocol or goes away.
 */
#define _GNU_SOURCE
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "fake-input-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

struct input {
	struct wl_display *display;
	struct wl_seat *seat;
	struct org_kde_kwin_fake_input *fake_input;
	struct zwlr_virtual_pointer_manager_v1 *pointer_manager;
	struct zwp_virtual_keyboard_manager_v1 *keyboard_manager;
	struct zwlr_virtual_pointer_v1 *pointer;
	struct zwp_virtual_keyboard_v1 *keyboard;
	struct xkb_state *key_state; /* the virtual keyboard's modifiers, which we must tell */
	unsigned width, height;
};

static void global_added(void *data, struct wl_registry *registry, uint32_t name,
			 const char *interface, uint32_t version)
{
	struct input *input = data;
	if (strcmp(interface, wl_seat_interface.name) == 0 && !input->seat)
		input->seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
	else if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
		input->fake_input =
			wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
	else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
		input->pointer_manager =
			wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
	else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
		input->keyboard_manager =
			wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
}

static void global_removed(void *data, struct wl_registry *registry, uint32_t name)
{
	(void)data;
	(void)registry;
	(void)name;
}

static const struct wl_registry_listener registry_listener = {global_added, global_removed};

static uint32_t now_ms(void)
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

/* The virtual keyboard needs a keymap before its first key: the default one
 * (evdev rules, pc105, us), as a compositor's own keyboard would have. */
static int give_keymap(struct input *input)
{
	struct zwp_virtual_keyboard_v1 *keyboard = input->keyboard;
	struct xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
	struct xkb_keymap *keymap =
		context ? xkb_keymap_new_from_names(context, NULL, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
	char *text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : NULL;
	int fd = text ? memfd_create("keymap", MFD_CLOEXEC) : -1;
	size_t size = text ? strlen(text) + 1 : 0;
	int ok = fd >= 0 && write(fd, text, size) == (ssize_t)size;
	if (ok)
		zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
					       (uint32_t)size);
	if (fd >= 0)
		close(fd);
	free(text);
	input->key_state = ok ? xkb_state_new(keymap) : NULL;
	xkb_keymap_unref(keymap);
	xkb_context_unref(context);
	return ok;
}

static int make_devices(struct input *input)
{
	if (input->fake_input) {
		org_kde_kwin_fake_input_authenticate(input->fake_input, "svoya-knopka tests",
						     "drives the window under test");
		return 1;
	}
	if (!input->pointer_manager || !input->keyboard_manager || !input->seat)
		return 0;
	input->pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(
		input->pointer_manager, input->seat);
	input->keyboard =
		zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(input->keyboard_manager, input->seat);
	return give_keymap(input) && input->key_state;
}

static uint32_t evdev_button(unsigned n)
{
	switch (n) {
	case 1: return BTN_LEFT;
	case 2: return BTN_MIDDLE;
	case 3: return BTN_RIGHT;
	default: return 0;
	}
}

static void motion(struct input *input, unsigned x, unsigned y)
{
	if (input->fake_input) {
		org_kde_kwin_fake_input_pointer_motion_absolute(input->fake_input, wl_fixed_from_int((int)x),
								wl_fixed_from_int((int)y));
		return;
	}
	zwlr_virtual_pointer_v1_motion_absolute(input->pointer, now_ms(), x, y, input->width,
						input->height);
	zwlr_virtual_pointer_v1_frame(input->pointer);
}

static void button(struct input *input, uint32_t code, unsigned pressed)
{
	uint32_t state = pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED;
	if (input->fake_input) {
		org_kde_kwin_fake_input_button(input->fake_input, code, state);
		return;
	}
	zwlr_virtual_pointer_v1_button(input->pointer, now_ms(), code, state);
	zwlr_virtual_pointer_v1_frame(input->pointer);
}

static void key(struct input *input, uint32_t code, unsigned pressed)
{
	uint32_t state = pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED;
	if (input->fake_input) {
		org_kde_kwin_fake_input_keyboard_key(input->fake_input, code, state);
		return;
	}
	/* wlroots takes a virtual keyboard's modifiers from its modifiers request
	 * alone, not from its modifier keys. */
	zwp_virtual_keyboard_v1_key(input->keyboard, now_ms(), code, state);
	xkb_keycode_t xkb_code = code + 8; /* xkb's keycodes are evdev's plus 8 */
	if (xkb_state_update_key(input->key_state, xkb_code, pressed ? XKB_KEY_DOWN : XKB_KEY_UP))
		zwp_virtual_keyboard_v1_modifiers(
			input->keyboard, xkb_state_serialize_mods(input->key_state, XKB_STATE_MODS_DEPRESSED),
			xkb_state_serialize_mods(input->key_state, XKB_STATE_MODS_LATCHED),
			xkb_state_serialize_mods(input->key_state, XKB_STATE_MODS_LOCKED),
			xkb_state_serialize_layout(input->key_state, XKB_STATE_LAYOUT_EFFECTIVE));
}

/* One command; 0 when the line is not one. */
static int run(struct input *input, const char *line)
{
	unsigned a, b;
	char token[128];
	if (sscanf(line, "motion %u %u", &a, &b) == 2) {
		motion(input, a, b);
	} else if (sscanf(line, "button %u %u", &a, &b) == 2 && evdev_button(a)) {
		button(input, evdev_button(a), b);
	} else if (sscanf(line, "key %u %u", &a, &b) == 2) {
		key(input, a, b);
	} else if (sscanf(line, "sync %127s", token) == 1) {
		if (wl_display_roundtrip(input->display) < 0)
			return -1;
		printf("%s\n", token);
		fflush(stdout);
		return 1;
	} else {
		return 0;
	}
	return wl_display_flush(input->display) < 0 ? -1 : 1;
}

int main(int argc, char *argv[])
{
	struct input input = {0};
	if (argc != 3 || sscanf(argv[1], "%u", &input.width) != 1 ||
	    sscanf(argv[2], "%u", &input.height) != 1) {
		fprintf(stderr, "usage: %s WIDTH HEIGHT\n", argv[0]);
		return 2;
	}
	input.display = wl_display_connect(NULL);
	if (!input.display) {
		fprintf(stderr, "desktop_input: cannot connect to the compositor\n");
		return 1;
	}
	struct wl_registry *registry = wl_display_get_registry(input.display);
	wl_registry_add_listener(registry, &registry_listener, &input);
	wl_display_roundtrip(input.display);
	if (!make_devices(&input)) {
		fprintf(stderr, "desktop_input: the compositor offers neither fake input nor a "
				"virtual pointer and keyboard\n");
		return 1;
	}
	if (wl_display_roundtrip(input.display) < 0) {
		fprintf(stderr, "desktop_input: the compositor refused the devices\n");
		return 1;
	}
	printf("ready\n");
	fflush(stdout);

	char line[256];
	while (fgets(line, sizeof line, stdin)) {
		int done = run(&input, line);
		if (done < 0) {
			fprintf(stderr, "desktop_input: the compositor went away\n");
			return 1;
		}
		if (done == 0)
			fprintf(stderr, "desktop_input: not a command: %s", line);
	}
	wl_display_disconnect(input.display);
	return 0;
}
