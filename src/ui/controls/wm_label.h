#pragma once

#include "ui/controls/wm_weak_delegate.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

class wm_LabelDelegate
{
public:
    virtual ~wm_LabelDelegate() = default;
    virtual void label_mousedown() {}
    virtual void label_mouseup() {}
};

// A non-editable, non-selectable label of one or more lines. Each line of the
// text (split at line breaks) is drawn on one row and cut with an ellipsis
// when the label is narrower than it.
class wm_Label : public QWidget
{
    Q_OBJECT
public:
    explicit wm_Label(QWidget *parent = nullptr);

    void setString(const QString &text);
    void setTextColor(const QColor &color);
    void setFont(const QFont &font);
    void update_text();
    // Resizes the label around its text (widest line, all lines high),
    // keeping its position.
    void sizeToFit();
    QSize text_size() const;

    QString string() const { return m_text.value_or(QString()); }
    QColor text_color() const { return m_color.value_or(QColor(Qt::black)); }
    QFont font() const;

    // Extra border the owner draws around the label; sizeToFit makes room
    // for it above and below.
    double border_width() const { return m_border_width; }
    void set_border_width(double w) { m_border_width = w; }

    bool acceptsFirstResponder() const { return false; }

    wm_LabelDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_LabelDelegate *d) { m_delegate.set(d); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::optional<QString> m_text;
    std::optional<QColor> m_color;
    std::optional<QFont> m_font;
    double m_border_width = 0;
    wm_WeakDelegate<wm_LabelDelegate> m_delegate;
};
