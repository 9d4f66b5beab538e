// What the program does when the display fails it: a screen Qt cannot draw
// on, and an X server or Wayland compositor that goes away while the
// program runs.
#pragma once

#include <QtGlobal>

class QString;

// False, after saying why on stderr, when Qt cannot draw on the primary
// screen. Needs the Qt application object.
bool CanDrawOnScreen();

// When message is Qt's word that the connection to the X server or the
// Wayland compositor has broken, ends the program with a line of its own on
// stderr and status 1; returns otherwise. From any of Qt's threads.
void EndIfDisplayIsLost(QtMsgType type, const QString& message);

// Ends the program the same way when Qt's Wayland connection has already
// broken, whether or not Qt has said so yet. Needs the Qt application object.
void EndIfConnectionIsBroken();
