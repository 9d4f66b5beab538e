#include "backend/qt/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <algorithm>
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

    int childCount() const override { return int(Buttons().size()); }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < childCount() ? Buttons()[index] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto& buttons = Buttons();
        auto it = std::find(buttons.begin(), buttons.end(), child);
        return it == buttons.end() ? -1 : int(it - buttons.begin());
    }
    // The window itself has no action either.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? nullptr : QAccessibleWidget::interface_cast(type);
    }

    QWidget* Widget() const { return widget(); }
    // Buttons nobody has read yet have no one to tell.
    void NotifyChanges() {
        for (ButtonAccessible* button : buttons_) button->NotifyIfChanged();
    }

private:
    const std::vector<ButtonAccessible*>& Buttons() const;

    FormWidget* form_;
    // Made when a reader first asks for them: Qt makes the window's own
    // interface at start even with no reader about, the buttons cost nothing then.
    mutable std::vector<ButtonAccessible*> buttons_;  // Qt's cache owns them, by id
    mutable bool buttonsMade_ = false;
};

WindowAccessible::WindowAccessible(FormWidget* widget)
    : QAccessibleWidget(widget, QAccessible::Window), form_(widget) {}

const std::vector<ButtonAccessible*>& WindowAccessible::Buttons() const {
    if (buttonsMade_) return buttons_;
    buttonsMade_ = true;
    for (TPictureButton& button : PictureButtonsOf(form_->Form())) {
        auto* child = new ButtonAccessible(*this, std::move(button));
        QAccessible::registerAccessibleInterface(child);
        buttons_.push_back(child);
    }
    return buttons_;
}

WindowAccessible::~WindowAccessible() {
    for (ButtonAccessible* button : buttons_)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(button));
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
