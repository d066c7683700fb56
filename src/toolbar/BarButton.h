// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The toolbar's button: an icon over a tiny caption, with selected, hover and
// coloured-fill looks, a delayed hint bubble and an optional drag that moves
// its window. Clicks count only when released inside the button.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

class BarButton : public QWidget {
public:
    // Takes ownership of `icon`.
    BarButton(QWidget* icon, const QString& title, QWidget* parent = nullptr);

    std::function<void(BarButton*)> onClick;
    // A right-button press on the button (the start button opens the status menu with it).
    std::function<void(BarButton*)> onRightClick;
    // The keyboard focus came to the button from the keyboard (Tab, an arrow key).
    std::function<void()> onKeyboardFocus;

    bool selected = false;
    std::optional<QColor> fill;
    bool draggable = false;
    // Text of the hint bubble; empty or absent shows none. Qt's own tooltips are
    // never shown: setToolTip() sets this instead.
    std::optional<QString> hint;

    // What a click does, also for Space or Return while the button has the keyboard focus
    // and for a screen reader's press; nothing while the button is disabled.
    void click();

    // Replaces the icon (taking ownership), centred in the 20 x 17 icon box.
    void setIcon(QWidget* icon);
    [[nodiscard]] QWidget* iconView() const { return m_iconView; }
    void setTitle(const QString& title);
    [[nodiscard]] QString title() const;
    void setTitleColor(const QColor& color);
    // Recomputes the background from `fill`, `selected` and hover; call after changing them.
    void updateLook();
    [[nodiscard]] bool hovered() const { return m_hover; }
    // Holds the focus that the keyboard moved to it, shown with a ring.
    [[nodiscard]] bool keyboardFocused() const { return m_keyboardFocus && hasFocus(); }
    // Takes the focus as the keyboard's (the bar was handed the keys).
    void focusFromKeyboard();
    [[nodiscard]] bool hintPending() const { return m_hintTimer.isActive(); }
    [[nodiscard]] QColor background() const { return m_background; }

    // The background rule: the fill (lightened 12 % towards white on hover), else
    // the selected look, else the hover look, else clear.
    [[nodiscard]] static QColor backgroundFor(const std::optional<QColor>& fill, bool selected, bool hover);

    // Icon views.
    [[nodiscard]] static QWidget* symbol(const QString& name, const QColor& color, double size);
    [[nodiscard]] static QWidget* dot(const QColor& color, double size);
    [[nodiscard]] static QWidget* boxed(const QString& name);
    [[nodiscard]] static QWidget* text(const QString& text, const QFont& font, const QColor& color);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showHint();
    void centreIcon();

    QWidget* m_iconHolder = nullptr;
    QWidget* m_iconView = nullptr;
    QLabel* m_label = nullptr;
    bool m_hover = false;
    QColor m_background = Qt::transparent;
    QTimer m_hintTimer;
    std::optional<QPointF> m_downPoint; // y-up global points
    bool m_dragged = false;
    bool m_keyboardFocus = false;
};

// The font of the toolbar's texts at a size in points (logical pixels).
[[nodiscard]] QFont toolbarFont(double size, QFont::Weight weight);
