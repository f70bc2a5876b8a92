#pragma once

#include "ui/controls/wm_weak_delegate.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QPushButton;
class wm_Label;
class wm_View;

class wm_SheetFormatViewControllerDelegate
{
public:
    virtual ~wm_SheetFormatViewControllerDelegate() = default;
    // The rules the user chose, in the order wm_Editor::format_sheet takes them.
    virtual void sheet_format_view_controoler_format(bool remove_empty_lines, bool insert_empty_lines,
                                                     bool remove_spaces, bool insert_space_between_words, bool indent,
                                                     bool fullwidth_punctuation) = 0;
};

// The format dialog: a heading, one check box per whole-sheet formatting
// rule in the order the rules run, and a Format button (Return) that is
// enabled while at least one box is ticked. The boxes start as the user
// left them at the last format (the info keys below, "1" or "0"; remove
// spaces, remove empty lines and full-width punctuation are on until then).
// Format stores the choices, hands them to the delegate and closes; closing
// otherwise stores nothing. Window-modal over its parent window, placed over
// the main window a little above its middle, never past the screen's
// available area.
class wm_FormatViewController : public QDialog
{
    Q_OBJECT
public:
    // The info keys (each also the localisation key of its box's title),
    // in display order.
    static const QStringList &setting_keys();
    // Whether a rule is on by what is stored under its key.
    static bool rule_on(const QString &key, const QString &stored);

    explicit wm_FormatViewController(QWidget *parent = nullptr);

    QString sheet_guid() const { return m_sheet_guid; }
    void set_sheet_guid(const QString &guid) { m_sheet_guid = guid; }
    wm_SheetFormatViewControllerDelegate *action_delegate() const { return m_delegate.get(); }
    void set_action_delegate(wm_SheetFormatViewControllerDelegate *d) { m_delegate.set(d); }

    void update_format_btn_status();
    void format_click();

    // The check boxes in display order, and the format button.
    const QList<QCheckBox *> &buttons() const { return m_buttons; }
    QPushButton *format_button() const { return m_format_btn; }

    // Where the dialog goes over a main window with frame main, on a screen
    // whose available area is screen: centred across, 0.375 of the height
    // left over below the top, moved inside the screen.
    static QPoint placement(const QRect &main, const QSize &dialog, const QRect &screen);

    // Closing gives the keyboard back to the window below, whose editor the
    // user goes on with (Undo included).
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void view_did_layout();

    QString m_sheet_guid;
    wm_View *m_base_view;
    wm_Label *m_rule_label;
    QList<QCheckBox *> m_buttons;
    QPushButton *m_format_btn;
    bool m_appeared = false;
    wm_WeakDelegate<wm_SheetFormatViewControllerDelegate> m_delegate;
};
