#include "backend/qt/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <utility>
#include <vector>

#include "backend/qt/FormWidget.h"
#include "classes/PictureButtons.h"

namespace {

class WindowAccessible;

// One picture button: a push button with no action and no focus, since only
// the mouse operates it.
class ButtonAccessible : public QAccessibleInterface {
public:
    ButtonAccessible(const WindowAccessible& window, TPictureButton button)
        : window_(window), button_(std::move(button)), reported_(button_.Look()) {}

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
    const WindowAccessible& window_;
    TPictureButton button_;
    TButtonLook reported_;  // as assistive technology last heard it
};

// The form's window with its caption, holding the picture buttons as its
// children. Qt owns it and releases it with the widget.
class WindowAccessible : public QAccessibleWidget {
public:
    explicit WindowAccessible(FormWidget* widget);
    ~WindowAccessible() override;

    int childCount() const override { return int(ButtonIds().size()); }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < childCount() ? QAccessible::accessibleInterface(ButtonIds()[index])
                                                  : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    // The window itself has no action either.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? nullptr : QAccessibleWidget::interface_cast(type);
    }

    QWidget* Widget() const { return widget(); }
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

WindowAccessible::WindowAccessible(FormWidget* widget)
    : QAccessibleWidget(widget, QAccessible::Window), form_(widget) {}

const std::vector<QAccessible::Id>& WindowAccessible::ButtonIds() const {
    if (buttonsMade_) return buttonIds_;
    buttonsMade_ = true;
    for (TPictureButton& button : PictureButtonsOf(form_->Form()))
        buttonIds_.push_back(
            QAccessible::registerAccessibleInterface(new ButtonAccessible(*this, std::move(button))));
    return buttonIds_;
}

WindowAccessible::~WindowAccessible() {
    for (QAccessible::Id id : buttonIds_) QAccessible::deleteAccessibleInterface(id);
}

bool ButtonAccessible::isValid() const { return window_.isValid(); }

QWindow* ButtonAccessible::window() const { return window_.window(); }

// The window's interface as Qt's cache holds it.
QAccessibleInterface* ButtonAccessible::parent() const {
    return QAccessible::queryAccessibleInterface(window_.Widget());
}

QRect ButtonAccessible::rect() const {
    TRect bounds = button_.BoundsRect();
    QPoint topLeft = window_.Widget()->mapToGlobal(QPoint(bounds.Left, bounds.Top));
    return QRect(topLeft, QSize(bounds.Width(), bounds.Height()));
}

QAccessible::State ButtonAccessible::state() const {
    TButtonLook look = button_.Look();
    QAccessible::State state;
    state.disabled = look == TButtonLook::Disabled;
    state.pressed = look == TButtonLook::Down;
    state.invisible = window_.state().invisible;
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

QAccessibleInterface* CreateWindowAccessible(const QString& key, QObject* object) {
    if (key != QLatin1StringView(FormWidget::staticMetaObject.className())) return nullptr;
    return new WindowAccessible(static_cast<FormWidget*>(object));
}

}  // namespace

void InstallAccessibility() { QAccessible::installFactory(CreateWindowAccessible); }

void NotifyPictureButtonStates(QWidget& window) {
    if (!QAccessible::isActive()) return;
    if (auto* accessible = dynamic_cast<WindowAccessible*>(QAccessible::queryAccessibleInterface(&window)))
        accessible->NotifyChanges();
}
