#pragma once

#include "platform/wm_range.h"
#include "ui/controls/wm_button.h"

#include <QRectF>

// The overlay buttons an editor places over its text in each overlay pass:
// the bullet of an unordered-list item (a click folds or unfolds the item),
// the mind-map button beside a list and the table button beside a table.
// Each reports hovering to its own delegate and a click through the kit
// button's btn_click to the same object (the editor implements all of it).

class wm_Bullet;
class wm_MindMapButton;
class wm_TableButton;

class wm_BulletDelegate
{
public:
    virtual ~wm_BulletDelegate() = default;
    virtual void bullet_hover(wm_Bullet *bullet) = 0;
    virtual void bullet_leave(wm_Bullet *bullet) = 0;
};

class wm_MindMapButtonDelegate
{
public:
    virtual ~wm_MindMapButtonDelegate() = default;
    virtual void mindmap_button_hover(wm_MindMapButton *button) = 0;
    virtual void mindmap_button_leave(wm_MindMapButton *button) = 0;
};

class wm_TableButtonDelegate
{
public:
    virtual ~wm_TableButtonDelegate() = default;
    virtual void table_button_hover(wm_TableButton *button) = 0;
    virtual void table_button_leave(wm_TableButton *button) = 0;
};

// What the three buttons share: a 21 x 21 image button whose pointer
// tracking runs the subclass's image and report hooks.
class wm_OverlayButton : public wm_Button
{
    Q_OBJECT
public:
    explicit wm_OverlayButton(QWidget *parent = nullptr);

    virtual void update_image_for_mouse_in() = 0;
    virtual void update_image_for_mouse_out() = 0;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
};

class wm_Bullet : public wm_OverlayButton
{
    Q_OBJECT
public:
    explicit wm_Bullet(QWidget *parent = nullptr);

    QString para_id() const { return m_para_id; }
    void set_para_id(const QString &id) { m_para_id = id; }
    qint64 level() const { return m_level; }
    void set_level(qint64 level) { m_level = level; }
    QRectF para_rect() const { return m_para_rect; }
    void set_para_rect(const QRectF &r) { m_para_rect = r; }
    qsizetype para_loc() const { return m_para_loc; }
    void set_para_loc(qsizetype loc) { m_para_loc = loc; }
    bool folded() const { return m_folded; }
    // The resting image follows at once.
    void set_folded(bool folded);
    bool foldable() const { return m_foldable; }
    // Only stored: the image changes at the next pointer event.
    void set_foldable(bool foldable) { m_foldable = foldable; }

    wm_BulletDelegate *bullet_delegate() const { return m_delegate.get(); }
    // Also makes the delegate the button's click target when it is one.
    void set_action_delegate(wm_BulletDelegate *d);

    void update_image_for_mouse_in() override;
    void update_image_for_mouse_out() override;

private:
    QString m_para_id;
    qint64 m_level = 0;
    QRectF m_para_rect;
    qsizetype m_para_loc = 0;
    bool m_folded = false;
    bool m_foldable = false;
    wm_WeakDelegate<wm_BulletDelegate> m_delegate;
};

class wm_MindMapButton : public wm_OverlayButton
{
    Q_OBJECT
public:
    explicit wm_MindMapButton(QWidget *parent = nullptr);

    QString para_id() const { return m_para_id; }
    void set_para_id(const QString &id) { m_para_id = id; }
    qsizetype para_loc() const { return m_para_loc; }
    void set_para_loc(qsizetype loc) { m_para_loc = loc; }
    QRectF para_rect() const { return m_para_rect; }
    void set_para_rect(const QRectF &r) { m_para_rect = r; }

    wm_MindMapButtonDelegate *mindmap_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_MindMapButtonDelegate *d);

    void update_image_for_mouse_in() override;
    void update_image_for_mouse_out() override;

private:
    QString m_para_id;
    qsizetype m_para_loc = 0;
    QRectF m_para_rect;
    wm_WeakDelegate<wm_MindMapButtonDelegate> m_delegate;
};

class wm_TableButton : public wm_OverlayButton
{
    Q_OBJECT
public:
    explicit wm_TableButton(QWidget *parent = nullptr);

    wm_Range para_range() const { return m_para_range; }
    void set_para_range(wm_Range r) { m_para_range = r; }
    QString table_id() const { return m_table_id; }
    void set_table_id(const QString &id) { m_table_id = id; }
    QString table_text() const { return m_table_text; }
    void set_table_text(const QString &text) { m_table_text = text; }

    wm_TableButtonDelegate *table_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_TableButtonDelegate *d);

    void update_image_for_mouse_in() override;
    void update_image_for_mouse_out() override;

private:
    wm_Range m_para_range;
    QString m_table_id;
    QString m_table_text;
    wm_WeakDelegate<wm_TableButtonDelegate> m_delegate;
};

// A button of the bar under an AI answer. Its type says what a click does:
// 0 continues the conversation ("more"), 1 discards the answer, any other
// value keeps it. The editor places and reuses them.
class wm_AIConfirmButton : public wm_Button
{
    Q_OBJECT
public:
    explicit wm_AIConfirmButton(qint64 type, QWidget *parent = nullptr);

    qint64 type() const { return m_type; }
    // What the image and the title need, measured once.
    double should_width() const { return m_should_width; }
    QString key() const { return m_key; }
    void set_key(const QString &key) { m_key = key; }

private:
    qint64 m_type = 2;
    double m_should_width = 0;
    QString m_key;
};

// The close button of an AI region: a click discards the region of its key.
// Its image follows the pointer (resting and hovered).
class wm_AICloseButton : public wm_Button
{
    Q_OBJECT
public:
    explicit wm_AICloseButton(QWidget *parent = nullptr);

    QString key() const { return m_key; }
    void set_key(const QString &key) { m_key = key; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_key;
};
