#include "textviews/wm_footnote_editor.h"
#include "app/wm_app_wiring.h"

#include "account/wm_whats_new.h"
#include "ai/wm_ai.h"
#include "editor/wm_editor.h"
#include "export/wm_export_table_copy.h"
#include "format/wm_attachment_source.h"
#include "format/wm_statistics.h"
#include "format/wm_table_copy_writers.h"
#include "library/wm_attachments.h"
#include "library/wm_library_sync_hooks.h"
#include "platform/wm_dispatch.h"
#include "publish/wm_publish_setup.h"
#include "publish/wm_publishing_accounts.h"
#include "services/wm_editor_commands.h"
#include "services/wm_menu_mgr.h"
#include "services/wm_sign_in_state.h"
#include "store/wm_db_core.h"
#include "store/wm_options.h"
#include "sync/wm_api_scheduler.h"
#include "sync/wm_sync_handlers.h"
#include "sync/wm_user_mgr.h"
#include "ui/themes/wm_colors.h"
#include "ui/themes/wm_system_appearance.h"

#include <QFontDatabase>

#include <QPointer>

namespace {

void install_store()
{
    wm_DBHooks db;
    db.word_count = [](const QString &markdown) {
        quint64 chars = 0, words = 0;
        wm_Statistics::statistics(markdown, 0, 0, chars, words);
        return qint64(words);
    };
    db.process_ai_answer = [](const QVariantList &messages, const QString &ai_type) {
        return wm_AI::process_cur_output_content(messages, ai_type);
    };
    wm_DBCore::set_hooks(db);

    wm_OptionsMenuHooks menus;
    menus.typewriter_mode_changed = [] { wm_MenuMgr::shared_mgr()->update_typewriter_mode_menu(); };
    menus.theme_mode_changed = [](qint64 mode) { wm_MenuMgr::shared_mgr()->update_theme_mode(mode); };
    wm_Options::set_menu_hooks(menus);

    wm_Colors::set_signed_in_source([] { return wm_SignInState::session_signed_in(); });
}

// A writer per cell: a table may be copied on any thread.
void install_format()
{
    wm_TableCopyWriters table;
    table.markdown_cell = [](const QString &cell) { return wm_ExportMarkdownTableCopy().export_to_copy(cell); };
    table.html_cell = [](const QString &cell) { return wm_ExportHTMLTableCopy().export_to_copy(cell); };
    table.html_header = wm_ExportHTMLTableCopy::get_html_wrapper_header();
    table.html_footer = wm_ExportHTMLTableCopy::get_html_wrapper_footer();
    wm_TableCopyWriters::install(table);
    wm_AI::install_placeholder_source();
}

void install_library()
{
    wm_AttachmentSource::install(
        []() -> wm_AttachmentSource * { return wm_Attachments::shared_attachments(); });

    wm_LibrarySyncHooks library;
    library.signed_in = [] { return wm_UserMgr::shared_mgr()->signed_in(); };
    library.need_sync_single_sheet = [] {
        wm_APIScheduler::shared_scheduler()->set_need_sync_single_sheet();
    };
    wm_LibrarySyncHooks::install(library);
}

void install_sync()
{
    wm_SyncHandlers sync;
    sync.ai_downloaded = [](const QStringList &updated, const QStringList &not_exists) {
        wm_AI::shared_ai()->downloaded_ai_keys(updated, not_exists);
    };
    sync.ai_pending = [](const QString &key, bool for_subscripted) {
        wm_AI::shared_ai()->ai_pending(key, for_subscripted);
    };
    sync.ai_rate_limited = [](const QString &key) { wm_AI::shared_ai()->ai_rate_limited(key); };
    sync.ai_err = [](const QString &key) { wm_AI::shared_ai()->ai_err(key); };
    sync.ai_presets_changed = [](const QVariantList &presets) { wm_AI::stored_presets_changed(presets); };
    sync.publishing_accounts_changed = [](bool at_once) {
        wm_PublishingAccounts *accounts = wm_PublishingAccounts::shared_publishing_accounts();
        if (at_once)
            accounts->reload_now();
        else
            accounts->reload();
    };
    sync.session_started = [] { wm_WhatsNew::shared_whatsnew()->register_cur_ver(); };
    wm_SyncHandlers::install(sync);
}

// The main editor and a sheet window's editor answer for themselves; the
// footnote editor takes the inline commands of its kind.
bool probe_editor(QWidget *w, wm_MenuEditorFacts &facts, wm_MenuResponderKind &kind)
{
    if (auto *footnote = qobject_cast<wm_FootnoteEditor *>(w)) {
        const wm_Range sel = footnote->selected_range();
        facts.editable = true;
        facts.can_paste_text = wm_SmallEditor::can_paste_text();
        facts.selection_length = sel.length;
        kind = wm_MenuResponderKind::footnote_editor;
        return true;
    }
    auto *editor = qobject_cast<wm_Editor *>(w);
    if (!editor)
        return false;
    // The facts are those of the selection's paragraphs, read after every
    // click and key: a sheet still being stored stores only as far as them.
    wm_TextStorage::LocalInput input(editor->storage());
    const wm_Range sel = editor->selected_range();
    facts.in_main_window = editor->in_main_window();
    // Qt's text control is read-only in the editor (every edit goes through
    // its funnel); the editor says itself whether the user may edit.
    facts.editable = editor->is_editable();
    facts.can_paste_text = facts.editable && editor->can_paste_text();
    facts.can_inc_indent = editor->can_inc_indent();
    facts.can_dec_indent = editor->can_dec_indent();
    facts.full_in_ai_confirm = editor->is_full_in_ai_confirm();
    facts.full_or_part_in_ai_confirm = editor->is_full_or_part_in_ai_confirm(sel);
    facts.selection_length = sel.length;
    facts.can_insert = editor->can_insert_at_selection();
    // The main menu's Go to Heading lists this editor's headings, as its
    // context menu does (the menu bar follows the desktop's appearance).
    facts.heading_menuitems = [editor = QPointer<wm_Editor>(editor)] {
        return editor ? editor->heading_menuitems(true, nullptr) : QList<QAction *>();
    };
    // A footnote's editor takes the editing commands of its own kind.
    kind = dynamic_cast<wm_FootnoteEditorCommands *>(w) ? wm_MenuResponderKind::footnote_editor
                                                        : wm_MenuResponderKind::editor;
    return true;
}

void install_menus()
{
    wm_MenuMgr *menus = wm_MenuMgr::shared_mgr();
    menus->set_editor_probe(probe_editor);
    menus->set_feature_facts([](wm_MenuState &s) {
        wm_AI *ai = wm_AI::shared_ai();
        s.chat_ai_is_thinking = ai->chat_ai_is_thinking();
        s.ai_answers_in_chat = [ai](const QString &feature_id) {
            return ai->get_result_at_by_ai_type(ai->get_ai_type_by_feature_id(feature_id),
                                                QStringLiteral("editor")) == QLatin1String("chat");
        };
    });
}

} // namespace

void wm_app_wiring::install()
{
    install_store();
    install_format();
    install_library();
    install_sync();
    install_menus();
    wm_publish_install();
}

void wm_app_wiring::prepare_first_frame()
{
    // Qt lists every installed font at its first font question, under the
    // font database's lock: whichever thread asks first lists them, and the
    // others wait for the whole list.
    wm_Dispatch::global_async([] { QFontDatabase::families(); });
    // The themes' icons are drawn from their vector files into images, which
    // any thread may paint; a first call from the GUI thread meanwhile waits
    // for the one made here.
    wm_Dispatch::global_async([] { wm_Colors::shared_color(); });
    // It reads the application's palette: made on the GUI thread.
    wm_SystemAppearance::shared();
}
