// What the program does when the display fails it: a screen Qt cannot draw
// on, and an X server or Wayland compositor that goes away while the
// program runs.
#pragma once

// False, after saying why on stderr, when Qt cannot draw on the primary
// screen. Needs the Qt application object.
bool CanDrawOnScreen();

// From now on, a connection to the X server or the Wayland compositor that
// breaks ends the program with a line of its own on stderr and status 1.
void EndWhenDisplayIsLost();
