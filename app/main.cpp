// svoya-knopka: a window with three picture buttons, Play, Pause and Stop.
#include "backend/qt/QtPlatform.h"
#include "classes/Paths.h"
#include "Unit1/Unit1.h"

int main(int, char* argv[]) {
    QtPlatform platform(argv[0]);
    if (!platform.CanDraw()) return 1;
    return platform.End(RunProgram(platform, ExecutablePath(), [] {
        Application->Initialize();
        Application->MainFormOnTaskBar = true;
        Application->CreateForm(Form1);
        Application->Run();
    }));
}
