#include "backend/qt/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <utility>
#include <vector>

#include "backend/qt/FormWidget.h"
#include "backend/qt/WaylandFrame.h"
#include "classes/PictureButtons.h"

namespace {

class FormAccessible;

// One picture button: a push button with no action and no focus, since only
// the mouse operates it.
class ButtonAccessible : public QAccessibleInterface {
public:
    ButtonAccessible(const FormAccessible& form, TPictureButton button)
        : form_(form), button_(std::move(button)), reported_(button_.Look()) {}

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? QString::fromStdString(button_.Name) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::PushButton; }
    QAccessible::State state() const override;

    // Sends one event naming the states that changed since the last one.
    void NotifyIfChanged();

private:
    const FormAccessible& form_;
    TPictureButton button_;
    TButtonLook reported_;  // as assistive technology last heard it
};

// The close button of the frame the program draws: a push button that a
// reader presses as the mouse does, as in GTK's client-side frames.
class CloseButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit CloseButtonAccessible(WaylandFrame& frame) : frame_(frame) {}

    bool isValid() const override { return true; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return frame_.windowHandle(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(&frame_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? QStringLiteral("Close") : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        QRect close = frame_.CloseButton();
        return QRect(frame_.mapToGlobal(close.topLeft()), close.size());
    }
    QAccessible::Role role() const override { return QAccessible::PushButton; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !frame_.isVisible();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) frame_.PressCloseButton();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    WaylandFrame& frame_;
};

// The form's widget. As the top-level window it is the window a reader
// meets: a frame named with the caption, holding the picture buttons. Inside
// the program's own frame, the frame is that window instead and lists the
// buttons itself: this widget is then no part of the tree (no name, no
// children, listed by nobody), so that nothing unnamed stands between the
// window and its buttons. Qt owns it and releases it with the widget.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(FormWidget* widget);
    ~FormAccessible() override;

    bool IsWindow() const { return form_->isWindow(); }
    QAccessible::Role role() const override {
        return IsWindow() ? QAccessible::Window : QAccessible::Client;
    }
    int childCount() const override { return IsWindow() ? ButtonCount() : 0; }
    QAccessibleInterface* child(int index) const override {
        return IsWindow() ? Button(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return IsWindow() ? IndexOfButton(child) : -1;
    }
    // The window itself has no action either.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? nullptr : QAccessibleWidget::interface_cast(type);
    }

    FormWidget& Form() const { return *form_; }
    // The window the buttons are in: this widget's, or the frame's.
    QAccessibleInterface* Window() const { return QAccessible::queryAccessibleInterface(form_->window()); }

    int ButtonCount() const { return int(ButtonIds().size()); }
    QAccessibleInterface* Button(int index) const {
        return index >= 0 && index < ButtonCount() ? QAccessible::accessibleInterface(ButtonIds()[index])
                                                   : nullptr;
    }
    int IndexOfButton(const QAccessibleInterface* child) const {
        for (int i = 0; i < ButtonCount(); ++i)
            if (Button(i) == child) return i;
        return -1;
    }
    // Buttons nobody has read yet have no one to tell.
    void NotifyChanges() {
        for (QAccessible::Id id : buttonIds_)
            if (auto* button = static_cast<ButtonAccessible*>(QAccessible::accessibleInterface(id)))
                button->NotifyIfChanged();
    }

private:
    const std::vector<QAccessible::Id>& ButtonIds() const;

    FormWidget* form_;
    // Made when a reader first asks for them: Qt makes the window's own
    // interface at start even with no reader about, the buttons cost nothing
    // then. Qt's cache owns them; held by id, so that the cache's own clean-up
    // at exit leaves nothing dangling here.
    mutable std::vector<QAccessible::Id> buttonIds_;
    mutable bool buttonsMade_ = false;
};

// The program's own frame as the window: named with the caption (Qt names a
// top-level widget by its title), holding the form's picture buttons, then
// its close button where it shows one. The buttons come first, at the
// indices they have where the desktop draws the frame.
class FrameAccessible : public QAccessibleWidget {
public:
    explicit FrameAccessible(WaylandFrame* frame)
        : QAccessibleWidget(frame, QAccessible::Window), frame_(*frame) {}
    ~FrameAccessible() override {
        if (closeId_) QAccessible::deleteAccessibleInterface(closeId_);
    }

    int childCount() const override { return ButtonCount() + (frame_.CloseButton().isNull() ? 0 : 1); }
    QAccessibleInterface* child(int index) const override {
        const int buttons = ButtonCount();
        if (index >= 0 && index < buttons) return Form()->Button(index);
        return index == buttons && index < childCount() ? Close() : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? nullptr : QAccessibleWidget::interface_cast(type);
    }

private:
    // Null for a client that is no form's widget: then the frame holds no buttons.
    FormAccessible* Form() const {
        return dynamic_cast<FormAccessible*>(QAccessible::queryAccessibleInterface(&frame_.Client()));
    }
    int ButtonCount() const { return Form() ? Form()->ButtonCount() : 0; }
    QAccessibleInterface* Close() const {
        if (!closeId_)
            closeId_ = QAccessible::registerAccessibleInterface(new CloseButtonAccessible(frame_));
        return QAccessible::accessibleInterface(closeId_);
    }

    WaylandFrame& frame_;
    mutable QAccessible::Id closeId_ = 0;  // in Qt's cache, as the buttons are
};

FormAccessible::FormAccessible(FormWidget* widget)
    : QAccessibleWidget(widget, QAccessible::Window), form_(widget) {}

const std::vector<QAccessible::Id>& FormAccessible::ButtonIds() const {
    if (buttonsMade_) return buttonIds_;
    buttonsMade_ = true;
    for (TPictureButton& button : PictureButtonsOf(form_->Form()))
        buttonIds_.push_back(
            QAccessible::registerAccessibleInterface(new ButtonAccessible(*this, std::move(button))));
    return buttonIds_;
}

FormAccessible::~FormAccessible() {
    for (QAccessible::Id id : buttonIds_) QAccessible::deleteAccessibleInterface(id);
}

bool ButtonAccessible::isValid() const { return form_.isValid(); }

QWindow* ButtonAccessible::window() const { return form_.Form().window()->windowHandle(); }

// The window's interface as Qt's cache holds it.
QAccessibleInterface* ButtonAccessible::parent() const { return form_.Window(); }

QRect ButtonAccessible::rect() const {
    TRect bounds = button_.BoundsRect();
    QPoint topLeft = form_.Form().mapToGlobal(QPoint(bounds.Left, bounds.Top));
    return QRect(topLeft, QSize(bounds.Width(), bounds.Height()));
}

QAccessible::State ButtonAccessible::state() const {
    TButtonLook look = button_.Look();
    QAccessible::State state;
    state.disabled = look == TButtonLook::Disabled;
    state.pressed = look == TButtonLook::Down;
    state.invisible = !form_.Form().isVisible();
    return state;
}

void ButtonAccessible::NotifyIfChanged() {
    TButtonLook now = button_.Look();
    QAccessible::State changed;
    changed.disabled = (now == TButtonLook::Disabled) != (reported_ == TButtonLook::Disabled);
    changed.pressed = (now == TButtonLook::Down) != (reported_ == TButtonLook::Down);
    if (!changed.disabled && !changed.pressed) return;
    reported_ = now;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

QAccessibleInterface* CreateAccessible(const QString& key, QObject* object) {
    if (key == QLatin1StringView(FormWidget::staticMetaObject.className()))
        return new FormAccessible(static_cast<FormWidget*>(object));
    if (key == QLatin1StringView(WaylandFrame::staticMetaObject.className()))
        return new FrameAccessible(static_cast<WaylandFrame*>(object));
    return nullptr;
}

}  // namespace

void InstallAccessibility() { QAccessible::installFactory(CreateAccessible); }

void NotifyPictureButtonStates(QWidget& client) {
    if (!QAccessible::isActive()) return;
    if (auto* accessible = dynamic_cast<FormAccessible*>(QAccessible::queryAccessibleInterface(&client)))
        accessible->NotifyChanges();
}
