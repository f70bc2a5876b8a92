#pragma once

#include "app/wm_editor_ai_answers.h"
#include "app/wm_editor_commands.h"
#include "format/wm_edit_table_view_controller.h"
#include "library/wm_sheet.h"
#include "platform/wm_range.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class wm_TextView;

// A sheet in a window of its own, beside the main window. The window shows
// its own copy of the sheet object in an editor; when the sheet is also open
// in the main editor, both edit one text storage, so neither overwrites the
// other. It carries out the menu's editor commands while it is the active
// window, opens its own dialogs (table editor, exports), and closes itself
// when its sheet leaves the library or becomes locked.
//
// At most one window per sheet: it registers under its sheet's guid in the
// interface registry when built and unregisters when its window closes.
class wm_EditorViewController : public QWidget,
                                public wm_EditorCommands,
                                public wm_EditorAIAnswers,
                                public wm_EditTableViewControllerDelegate
{
    Q_OBJECT

public:
    // main_editor_rect: the main editor column on the screen; the window
    // takes its size and starts beside it.
    wm_EditorViewController(const QString &sheet_guid, const QRect &main_editor_rect);
    ~wm_EditorViewController() override;

    QString sheet_guid() const { return m_sheet_guid; }
    QRect main_editor_rect() const { return m_main_editor_rect; }
    const wm_SheetPtr &sheet() const { return m_sheet; }
    wm_TextView *text_view() const { return m_editor_view; }

    // Places (once) and binds (until the sheet is found), then shows the
    // window key and front.
    void show_window();
    // The frame beside the main editor column: 80 right and 80 up, else 80
    // right and 50 down, else the first anyway (screen coordinates, y down).
    static QRect placement(const QRect &main_editor_rect, const QList<QRect> &screens);

    void reload_sheet_if_needed();
    void reload_sheet();
    // Closes the window when its sheet was deleted for good or sits in a
    // locked group.
    void check_should_close();
    void theme_changed();
    void option_refreshed();

    // ---- editor commands -------------------------------------------------------
    void apply_and_close_edit_attachment_popover() override {}
    void insert_table() override;
    void format() override;
    void share() override;
    void export_to_image() override;
    void export_to_pdf() override { export_to_format(QStringLiteral("pdf")); }
    void export_to_docx() override { export_to_format(QStringLiteral("docx")); }
    void export_to_md() override { export_to_format(QStringLiteral("md")); }
    void export_to_txt() override { export_to_format(QStringLiteral("txt")); }
    void export_to_lumra() override { export_to_format(QStringLiteral("lumra")); }

    // Writes the sheet to path in a format ("md", "txt", "lumra"; the other
    // writers come with the exports) through a temporary file that replaces
    // path only when it was written whole. Answers the failure's reason, ""
    // on success.
    QString write_export(const QString &format, const QString &path) const;
    // Where an export is saved: a save dialog by default; tests answer.
    void set_save_path_source(std::function<QString(const QString &proposed)> source)
    {
        m_save_path = std::move(source);
    }

    // ---- AI answers and states (while this is the active window) ----------------
    // Passed on unchanged to the window's editor when it takes them.
    void ai_got_result(const QString &key, const QVariantMap &cur_msg, const QVariantList &messages) override;
    void ai_not_exists(const QString &key) override;
    void ai_pending(const QString &key) override;
    void ai_ratelimited(const QString &key) override;
    void ai_err(const QString &key) override;

    void edit_table_viewcontroller_done(const QString &table_id, wm_Range para_range,
                                        const QString &table_text) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void export_to_format(const QString &format);
    void save();

    QString m_sheet_guid;
    QRect m_main_editor_rect;
    wm_SheetPtr m_sheet;
    wm_SheetPtr m_listed; // the library's object of the sheet
    wm_TextView *m_editor_view = nullptr;
    QString m_will_open_settings_page;
    std::function<QString(const QString &)> m_save_path;
    bool m_window_inited = false;
    bool m_sheet_loaded = false;
};
