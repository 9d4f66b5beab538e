// Starting Qt's application object without Qt's own ending when no display
// can be opened.
#pragma once

#include <memory>
#include <string>

class QApplication;

// Starts Qt on the display the environment names. When none can be opened
// there is no box to show the failure in: one line on stderr says which
// display failed, and the process exits with status 1 instead of Qt's abort.
// Whatever Qt said while it started is passed on once it has started. From
// before Qt's platform plugin starts until the end of the run, Qt's word that
// the display is lost ends the program with a line of its own
// (DisplayFailures.h).
std::unique_ptr<QApplication> StartQApplication(int& argc, char** argv);

// The executable's file name as it was started: the first word of the lines
// the program writes on stderr.
const std::string& ProgramName();
