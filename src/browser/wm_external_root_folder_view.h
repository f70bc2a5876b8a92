#pragma once

#include "ui/controls/wm_base_view.h"

#include <QImage>

class QLabel;

// The cell of one root external folder in the storage preferences' list: the
// folder icon and the folder's path on one line, cut with an ellipsis at the
// end when it does not fit. The row holding it passes its selected state.
class wm_ExternalRootFolderView : public wm_BaseView
{
    Q_OBJECT
public:
    explicit wm_ExternalRootFolderView(QWidget *parent = nullptr);
    // The cell of path in frame (the list makes them 40 high).
    wm_ExternalRootFolderView(const QString &path, const QRect &frame, QWidget *parent = nullptr);

    QString path() const { return m_path; }
    bool selected() const { return m_selected; }
    virtual void set_selected(bool on);
    bool emphasized() const { return m_emphasized; }
    virtual void set_emphasized(bool on) { m_emphasized = on; }

    // Text colour and icon for the selected state and the current theme.
    void update_text_color();
    // "group_ext" or its white variant "group_ext_w", by the theme and
    // whether the row is selected.
    QString icon_name() const;
    static QString icon_name(const QString &theme, bool dark, bool selected);

    QLabel *label() const { return m_label; }
    QLabel *image_view() const { return m_image_view; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void init_with_path(const QString &path);
    void place();

    QString m_path;
    QLabel *m_label = nullptr;
    QLabel *m_image_view = nullptr;
    bool m_selected = false;
    bool m_emphasized = false;
};
