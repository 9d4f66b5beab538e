// The window and its picture buttons as Qt's accessibility sees them: what
// a screen reader reads, and the state changes it hears of. The class
// library decides what a button is and which look it shows; this only maps.
#pragma once

class QWidget;

// Gives the form's window accessible interfaces of our own: a frame named
// with the caption holding the picture buttons, whether the window is the
// form's widget or the frame the program draws around it (which adds its
// close button). The buttons' interfaces are made only when a reader first
// asks.
void InstallAccessibility();

// Tells assistive technology of each picture button of the form's widget
// whose state changed since it was last told. Does nothing while
// accessibility is off or while nothing has read the buttons yet.
void NotifyPictureButtonStates(QWidget& client);
