#pragma once

#include "platform/wm_range.h"
#include "ui/controls/wm_weak_delegate.h"

#include <QWidget>

class QLineEdit;
class wm_EditLinkView;
class wm_Popover;
class wm_PopoverDelegate;
class wm_Label;

class wm_EditLinkViewDelegate
{
public:
    virtual ~wm_EditLinkViewDelegate() = default;
    // Return in a field: apply the three parts and close.
    virtual void edit_link_view(wm_EditLinkView *view, const QString &text, const QString &url,
                                const QString &title) = 0;
};

// The content of the link popover: a link's text, address and title in
// three fields, labels right-aligned before them. Return in any field hands
// the three to the delegate.
class wm_EditLinkView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 400, kHeight = 136;

    explicit wm_EditLinkView(QWidget *parent = nullptr);

    void place_controls();
    // A missing part shows as "".
    void set_text(const QString &text, const QString &url, const QString &title);
    QString get_text() const;
    QString get_url() const;
    QString get_title() const;
    // The text field takes the keyboard.
    void focus_edit();

    wm_EditLinkViewDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_EditLinkViewDelegate *d) { m_delegate.set(d); }
    // The link character being edited, in the delegate's text.
    wm_Range link_range() const { return m_link_range; }
    void set_link_range(wm_Range range) { m_link_range = range; }

    // The face both object popovers share.
    static void paint_face(QWidget *view);
    // Opens the link popover below anchor (in view's coordinates) on the
    // link at range with its text, address and title; the text field takes
    // the keyboard. delegate hears Return, closer the popover's close.
    static wm_Popover *open_popover(QWidget *view, const QRect &anchor, wm_Range range, const QString &text,
                                    const QString &url, const QString &title, wm_EditLinkViewDelegate *delegate,
                                    wm_PopoverDelegate *closer);

    QLineEdit *text_field() const { return m_text_field; }
    QLineEdit *url_field() const { return m_url_field; }
    QLineEdit *title_field() const { return m_title_field; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void done();

    wm_Label *m_text_label = nullptr, *m_url_label = nullptr, *m_title_label = nullptr;
    QLineEdit *m_text_field = nullptr, *m_url_field = nullptr, *m_title_field = nullptr;
    wm_WeakDelegate<wm_EditLinkViewDelegate> m_delegate;
    wm_Range m_link_range = wm_Range::none();
};
