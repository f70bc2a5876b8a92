#pragma once

#include "browser/wm_external_folder_warn_view_controller.h"
#include "preferences/wm_settings_single_tab_view_controller.h"

#include <QColor>
#include <QPointer>
#include <QStringList>

class QLabel;
class QPushButton;
class wm_ExternalRootFolderRow;
class wm_Label;
class wm_ScrollView;
class wm_View;

// The used share of the cloud space: a bar filled from the left, 0 to 1.
class wm_SpaceLevelView : public QWidget
{
    Q_OBJECT
public:
    explicit wm_SpaceLevelView(QWidget *parent = nullptr);
    double value() const { return m_value; }
    // Clamped to 0..1 (a share above the whole shows a full bar).
    void set_value(double v);
    QColor fill_color() const { return m_fill; }
    void set_fill_color(const QColor &c);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_value = 0;
    QColor m_fill;
};

// The list of external root folders: one row of 40 points per folder, a
// click selects one row (a click on no row clears the selection).
class wm_ExternalFolderListView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int k_row_height = 40;
    static constexpr int k_cell_inset = 8;

    explicit wm_ExternalFolderListView(QWidget *parent = nullptr);

    // Rebuilds the rows; the selected folder stays selected when listed.
    void set_paths(const QStringList &paths);
    QStringList paths() const { return m_paths; }
    // -1 when none.
    int selected_row() const { return m_selected; }
    void select_row(int row);
    wm_ExternalRootFolderRow *row(int index) const;
    QColor background_color() const { return m_background; }
    void set_background_color(const QColor &c);
    // Lays the rows out at the list's width.
    void place_rows();

Q_SIGNALS:
    void selection_changed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QStringList m_paths;
    QList<wm_ExternalRootFolderRow *> m_rows;
    int m_selected = -1;
    QColor m_background;
};

// The storage pane ("sto", only while signed in): how much of the account's
// cloud space is used, as a line and a level bar with two hints (both
// hidden until the server has sent a figure), and the external folders:
// their list, "Add External Folder…" (the warning comes first while there is
// none, then the directory chooser) and "Remove from Library" for the
// selected one (its files stay on disk). Nothing here follows the account.
class wm_SettingsStorageViewController : public wm_SettingsSingleTabViewController,
                                         public wm_ExternalFolderWarnViewControllerDelegate
{
    Q_OBJECT
public:
    explicit wm_SettingsStorageViewController(QWidget *parent = nullptr);

    void update_space();
    void update_external_folders();
    void add_folder_click();
    void delete_folder_click();
    // Opens the directory chooser (after the warning, or at once).
    void external_folder_warn_viewcontroller_agree_and_continue() override;

    wm_Label *space_text_label() const { return m_space_text_label; }
    wm_SpaceLevelView *space_progress() const { return m_space_progress; }
    wm_ExternalFolderListView *table_view() const { return m_table_view; }
    wm_View *content_view() const { return m_content_view; }
    QPushButton *add_button() const { return m_add_btn; }
    QPushButton *delete_button() const { return m_delete_btn; }
    QStringList external_root_folders() const { return m_external_root_folders; }

protected:
    void _view_did_load() override;
    void _theme_changed() override;
    void _place_controls() override;

private:
    QLabel *add_hint(const QString &key, const QString &name);

    QLabel *m_space_hint_label = nullptr;
    wm_Label *m_space_text_label = nullptr;
    wm_SpaceLevelView *m_space_progress = nullptr;
    QLabel *m_clean_label = nullptr;
    QLabel *m_external_folder_label = nullptr;
    QLabel *m_external_folder_hint = nullptr;
    wm_View *m_content_view = nullptr;
    wm_ScrollView *m_scroll_view = nullptr;
    wm_ExternalFolderListView *m_table_view = nullptr;
    QPushButton *m_add_btn = nullptr;
    QPushButton *m_delete_btn = nullptr;
    QStringList m_external_root_folders;
};
