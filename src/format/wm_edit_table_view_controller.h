#pragma once

#include "platform/wm_notification_center.h"
#include "platform/wm_range.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QPushButton;
class wm_WebView;
class QWidget;

inline const QString WM_TABLE_ID_CHANGED = QStringLiteral("WM_TABLE_ID_CHANGED");

class wm_EditTableViewControllerDelegate
{
public:
    virtual ~wm_EditTableViewControllerDelegate() = default;
    // The edited table's new text, for the table paragraph identified by
    // table_id ("new_table" for a new table) at para_range when it opened.
    virtual void edit_table_viewcontroller_done(const QString &table_id, wm_Range para_range,
                                                const QString &table_text) = 0;
};

// The table editor window: unpacks the table web application into a
// temporary folder, fills in fonts, theme, language and the table's JSON,
// answers the page's copy, paste and cancel requests, and hands the new table
// text to its delegate on Save.
//
// Set the table's fields, then show it: the window builds its views and
// loads the page when it is first shown (or when view_did_load() is called
// before), and places itself over the window it was opened from. It is
// modal to that window, so the table it edits stays where it was.
class wm_EditTableViewController : public QDialog
{
    Q_OBJECT
public:
    explicit wm_EditTableViewController(QWidget *parent = nullptr);
    ~wm_EditTableViewController() override;

    QString table_id() const { return m_table_id; }
    void set_table_id(const QString &id) { m_table_id = id; }
    QString table_text() const { return m_table_text; }
    void set_table_text(const QString &text) { m_table_text = text; }
    wm_Range para_range() const { return m_para_range; }
    void set_para_range(wm_Range r) { m_para_range = r; }
    qint64 def_row() const { return m_def_row; }
    void set_def_row(qint64 r) { m_def_row = r; }
    qint64 def_col() const { return m_def_col; }
    void set_def_col(qint64 c) { m_def_col = c; }
    wm_EditTableViewControllerDelegate *action_delegate() const { return m_action_delegate; }
    void set_action_delegate(wm_EditTableViewControllerDelegate *d) { m_action_delegate = d; }

    // Builds the window and loads the page, once; showing the window calls it.
    void view_did_load();
    // 900 x 615, centred across the window it was opened from, a little
    // above its middle.
    void view_did_appear();
    void reload(const QString &escaped_json);
    // Escapes text for a JavaScript template literal, "<" included, so that
    // no cell text can end the page's script element.
    static QString escape_js_string(const QString &text);
    // The JSON a new table opens with: three rows of three empty cells.
    static QString empty_table_json();
    void get_json_text(const std::function<void(std::optional<QString>)> &done);

    void save_click();
    void cancel_click();
    void theme_changed();
    void table_id_changed(const wm_Notification &n);

    bool is_loaded() const { return m_loaded; }
    wm_WebView *web_view() const { return m_webview; }
    QPushButton *save_button() const { return m_btn_save; }
    QPushButton *cancel_button() const { return m_btn_cancel; }
    QString temp_folder() const { return m_temp_dir; }

    void setVisible(bool visible) override;
    // Closing hands the keyboard back to the window the editor was opened
    // from, where the table now stands (window managers differ in this).
    void done(int result) override;

Q_SIGNALS:
    // The page finished loading (tests wait on it).
    void page_loaded();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void handle_host_request(const QString &what);
    void apply_colors();
    void layout_views();
    void remove_temp_folder();

    QString m_table_id;
    QString m_table_text;
    wm_Range m_para_range = wm_Range::none();
    qint64 m_def_row = -1;
    qint64 m_def_col = -1;
    wm_EditTableViewControllerDelegate *m_action_delegate = nullptr;

    QWidget *m_base_view = nullptr;
    wm_WebView *m_webview = nullptr;
    QWidget *m_bottom_view = nullptr;
    QPushButton *m_btn_save = nullptr;
    QPushButton *m_btn_cancel = nullptr;
    QString m_temp_dir;
    QString m_index_path;
    QString m_original_text;
    bool m_loaded = false;
    bool m_view_built = false;
    bool m_closing = false;
};
