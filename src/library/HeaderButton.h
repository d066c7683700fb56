// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The button of the document windows' headers: 36 points high, an icon and a
// label, three looks (selected, primary, plain; HeaderDesign::look), a ring
// under the mouse, 0.7 opacity while pressed, and a click that fires only when
// the press is released inside the button.

#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

class HeaderButton : public QWidget {
public:
    static constexpr int fixedHeight = 36;

    explicit HeaderButton(
        const QString& title, const QString& symbol = {}, const QIcon& image = {}, QWidget* parent = nullptr);

    std::function<void(HeaderButton*)> onClick;

    // Label hidden when `title` is empty; the icon is `image` when given (tinted
    // only when a symbol is named too), else the symbol, else hidden.
    void set(const QString& title, const QString& symbol = {}, const QIcon& image = {});

    [[nodiscard]] bool selected() const { return m_selected; }
    [[nodiscard]] bool primary() const { return m_primary; }
    [[nodiscard]] bool plain() const { return m_plain; }
    [[nodiscard]] bool hover() const { return m_hover; }
    [[nodiscard]] QString symbol() const { return m_symbol; }
    void setSelected(bool selected);
    void setPrimary(bool primary);
    void setPlain(bool plain);

    [[nodiscard]] QLabel* icon() const { return m_icon; }
    [[nodiscard]] QLabel* label() const { return m_label; }
    // The opacity the button is drawn with: 0.7 while pressed, else 1.
    [[nodiscard]] double opacity() const;

    // Applies the colours of the current state.
    void look();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setPressed(bool pressed);

    bool m_selected = false;
    bool m_primary = false;
    bool m_plain = false;
    bool m_hover = false;
    QString m_symbol;
    QIcon m_image;
    QLabel* m_icon = nullptr;
    QLabel* m_label = nullptr;
    QGraphicsOpacityEffect* m_pressedEffect = nullptr;
    QColor m_background;
    QColor m_border;
};

// Joins `views` into one rounded white strip 36 points high with a `border`
// ring; the buttons inside are normally plain, so the strip's ring is the only
// border. The container takes ownership of the views.
[[nodiscard]] QWidget* headerGroup(const std::vector<QWidget*>& views, QWidget* parent = nullptr);

// A header button titled in both languages, following the interface
// language; `action` runs on a click.
[[nodiscard]] HeaderButton* localizedHeaderButton(const QString& korean, const QString& english, const QString& symbol,
    std::function<void()> action, QWidget* parent = nullptr);

// The header of a document window added to `column`: a white strip 52 points
// high over the page colour, with a 1-point line under it. Answers the
// strip's row, for the header's views.
[[nodiscard]] QHBoxLayout* addDocumentHeader(QVBoxLayout* column, QWidget* window);
