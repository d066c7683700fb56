// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolbar/BarButtonAccessible.h"

#include "toolbar/BarButton.h"

#include <QAccessibleWidget>

namespace {

class Accessible : public QAccessibleWidget {
public:
    explicit Accessible(BarButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    [[nodiscard]] QString text(QAccessible::Text kind) const override
    {
        const auto* button = static_cast<const BarButton*>(widget());
        switch (kind) {
        case QAccessible::Name:
            return button->title();
        case QAccessible::Description:
            return button->hint.value_or(QString());
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const auto* button = static_cast<const BarButton*>(widget());
        state.checkable = button->selected;
        state.checked = button->selected;
        return state;
    }

    // The caption is the button's name: a label child would only say it twice.
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }

    [[nodiscard]] QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            static_cast<BarButton*>(widget())->click();
    }
};

} // namespace

QAccessibleInterface* barButtonAccessible(const QString&, QObject* object)
{
    // BarButton has no meta-object of its own, so Qt asks with its base class's name.
    auto* button = dynamic_cast<BarButton*>(object);
    return button ? new Accessible(button) : nullptr;
}
