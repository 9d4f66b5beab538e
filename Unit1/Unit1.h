// The main window: three picture buttons, each a stack of three pictures.
#pragma once

#include "classes/Forms.h"

class TForm1 : public TForm {
public:
    TImage* iStopDown = nullptr;
    TImage* iPauseDown = nullptr;
    TImage* iPlayDown = nullptr;
    TImage* iPlayUp = nullptr;
    TImage* iPauseUp = nullptr;
    TImage* iStopUp = nullptr;
    TImage* iPlayDisable = nullptr;
    TImage* iPauseDisable = nullptr;
    TImage* iStopDisable = nullptr;

    void iMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void iMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void iPlayUpClick(TObject* Sender);
    void iPauseUpClick(TObject* Sender);
    void iStopUpClick(TObject* Sender);

    // The members and methods the window description binds by name.
    static const TPublishedTable& Published();
};

extern TForm1* Form1;
