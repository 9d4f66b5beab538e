/*
 * Swaps the pictures of three buttons by showing and hiding them; no pixels are drawn here. The
 * press handlers act on whichever picture sent the event, while the click handlers set the
 * disabled pictures, whose visibility is the only record of the state. Published ties these
 * members to their names.
 */
#include "Unit1/Unit1.h"

TForm1* Form1 = nullptr;

// A held press shows the down picture that lies beneath the up picture.
void TForm1::iMouseDown(TObject* Sender, TMouseButton, TShiftState, int, int) {
    // The cast gives null for a null Sender or one that is no TImage, and the event is then
    // ignored.
    if (auto* image = dynamic_cast<TImage*>(Sender)) image->SetVisible(false);
}

void TForm1::iMouseUp(TObject* Sender, TMouseButton, TShiftState, int, int) {
    // Sender has to be the picture that iMouseDown hid, or that one stays hidden.
    if (auto* image = dynamic_cast<TImage*>(Sender)) image->SetVisible(true);
}

// The transport state is which disabled pictures cover their buttons.
void TForm1::iPlayUpClick(TObject*) {
    iPlayDisable->SetVisible(true);
    iPauseDisable->SetVisible(false);
    iStopDisable->SetVisible(false);
}

void TForm1::iPauseUpClick(TObject*) {
    iPlayDisable->SetVisible(false);
    // iStopDisable is left alone: after Play it is hidden, so Stop stays uncovered while paused.
    iPauseDisable->SetVisible(true);
}

void TForm1::iStopUpClick(TObject*) {
    iPlayDisable->SetVisible(false);
    iPauseDisable->SetVisible(true);
    iStopDisable->SetVisible(true);
}

const TPublishedTable& TForm1::Published() {
    using F = TForm1;
    // Built once, on the first call; it holds member pointers, not objects, so it needs no form.
    // The compiler does not check the name strings, so renaming a field means changing its string
    // in both lists.
    static const TPublishedTable table{
        "TForm1",
        {
            PublishedField("iStopDown", &F::iStopDown),
            PublishedField("iPauseDown", &F::iPauseDown),
            PublishedField("iPlayDown", &F::iPlayDown),
            PublishedField("iPlayUp", &F::iPlayUp),
            PublishedField("iPauseUp", &F::iPauseUp),
            PublishedField("iStopUp", &F::iStopUp),
            PublishedField("iPlayDisable", &F::iPlayDisable),
            PublishedField("iPauseDisable", &F::iPauseDisable),
            PublishedField("iStopDisable", &F::iStopDisable),
        },
        {
            PublishedMethod("iMouseDown", &F::iMouseDown),
            PublishedMethod("iMouseUp", &F::iMouseUp),
            PublishedMethod("iPlayUpClick", &F::iPlayUpClick),
            PublishedMethod("iPauseUpClick", &F::iPauseUpClick),
            PublishedMethod("iStopUpClick", &F::iStopUpClick),
        },
        // Which pictures make each button, for assistive technology.
        {
            {"Play", "iPlayDown", "iPlayUp", "iPlayDisable"},
            {"Pause", "iPauseDown", "iPauseUp", "iPauseDisable"},
            {"Stop", "iStopDown", "iStopUp", "iStopDisable"},
        },
    };
    return table;
}
