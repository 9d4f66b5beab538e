// The one top-level widget behind a form. It hands raw mouse, activation,
// visibility and close events to the form and paints what the form marked.
// What it decides is only Qt's side of the form's behaviour: which of Qt's
// events mean the input is lost, which buttons reach the form at all, the
// window flags a border asks for, a fixed size kept against an X11 window
// manager and the frame around it where the compositor draws none. No
// exception leaves it into Qt.
#pragma once

#include <QWidget>

#include <memory>

#include "backend/qt/Session.h"
#include "classes/Forms.h"

class WaylandFrame;

class FormWidget : public QWidget, public TWindowHandle {
    Q_OBJECT
public:
    FormWidget(TForm& form, const Session& session);
    ~FormWidget() override;
    TForm& Form() const { return form_; }

    // From the program's end on, where its process ends without taking its
    // windows down (QtWorkarounds.h, 11): a close asked of a window, and Hide,
    // leave it shown, and the platform keeps each form's widget to the end.
    static void KeepWindowsToTheEnd(bool keep);
    static bool WindowsKeptToTheEnd();
    // Its form is going: nothing more reaches the form from this widget.
    void CutOffFromForm() { formGone_ = true; }

    void SetCaption(const std::string& caption) override;
    void SetBackground(TColor color) override;
    void SetClientSize(int width, int height) override;
    void SetBorder(TBorderStyle style, TBorderIcons icons) override;
    void RequestPaint(const std::vector<TRect>& rects) override;
    void Show(TWindowState state) override;
    void Hide() override;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    template <class Handler>
    void Deliver(Handler&& handler);
    void DeliverMouse(QMouseEvent* event, bool secondOfDoubleClick);

    TForm& form_;
    const Session& session_;
    bool fixedSize_ = false;
    bool formGone_ = false;
    // The window around this widget where the compositor draws no frame.
    std::unique_ptr<WaylandFrame> frame_;
};

// Makes a Qt icon from the class library's icon.
class QIcon ToQIcon(const TIcon& icon);
