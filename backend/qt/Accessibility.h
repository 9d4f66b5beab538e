// The window and its picture buttons as Qt's accessibility sees them: what
// a screen reader reads, and the state changes it hears of. The class
// library decides what a button is and which look it shows; this only maps.
#pragma once

class QWidget;

// Gives the form window an accessible interface of our own, with the picture
// buttons as its children; theirs are made only when a reader first asks.
void InstallAccessibility();

// Tells assistive technology of each picture button whose state changed
// since it was last told. Does nothing while accessibility is off or while
// nothing has read the buttons yet.
void NotifyPictureButtonStates(QWidget& window);
