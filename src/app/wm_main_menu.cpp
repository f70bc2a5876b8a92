#include "app/wm_main_menu.h"

#include "ai/wm_ai.h"
#include "platform/wm_localized.h"
#include "platform/wm_standard_editing.h"
#include "platform/wm_web.h"
#include "services/wm_menu_mgr.h"
#include "store/wm_alpha.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

namespace {

enum class Form
{
    plain, // the localised text
    dots,  // the localised text and "..."
    app,   // the localised text with the application's name for "%@"
    menu,  // item and submenu both titled with the localised text
    name,  // the application's name itself
    ai,    // "AI" in every language
};

// One item: its index path, title key and form, and its action name ("" for
// a submenu item). Paths that are not listed are separators.
struct ItemDef
{
    const char *path;
    const char *key;
    Form form;
    const char *action;
};

// clang-format off
constexpr ItemDef k_items[] = {
    // application menu
    {"0", "", Form::name, ""},
    {"0.0", "about", Form::app, "about"},
    {"0.2", "preferences", Form::dots, "settings"},
    {"0.3", "check_for_updates", Form::dots, "check_for_updates"},
    {"0.9", "services", Form::plain, "services"},
    {"0.11", "hide_app", Form::app, "hide_app"},
    {"0.12", "hide_others", Form::plain, "hide_others"},
    {"0.13", "show_all", Form::plain, "show_all"},
    {"0.15", "quit_app", Form::app, "quit"},
    // File
    {"1", "file", Form::menu, ""},
    {"1.0", "new_sheet", Form::plain, "new_sheet"},
    {"1.1", "new_group", Form::dots, "new_group"},
    {"1.2", "menu_add_external_folder", Form::dots, "new_external_folder"},
    {"1.4", "new_mindmap", Form::plain, "new_mindmap"},
    {"1.5", "menu_openmindmap", Form::plain, "open_mindmap"},
    {"1.7", "main_menu_lock_folder", Form::dots, "lock_group"},
    {"1.8", "group_statistics", Form::plain, "group_overview"},
    {"1.10", "group_export", Form::menu, ""},
    {"1.10.0", "export_to_img", Form::dots, "export_group_to_image"},
    {"1.10.1", "export_to_pdf", Form::dots, "export_group_to_pdf"},
    {"1.10.2", "export_to_docx", Form::dots, "export_group_to_docx"},
    {"1.10.3", "export_to_md", Form::dots, "export_group_to_md"},
    {"1.10.4", "export_to_txt", Form::dots, "export_group_to_txt"},
    {"1.10.6", "export_to_lumra", Form::dots, "export_group_to_lumra"},
    {"1.12", "prev_sheet", Form::plain, "prev_sheet"},
    {"1.13", "next_sheet", Form::plain, "next_sheet"},
    {"1.15", "menu_fav", Form::plain, "fav_sheet"},
    {"1.16", "menu_unfav", Form::plain, "unfav_sheet"},
    {"1.17", "pin", Form::plain, "pin_sheet"},
    {"1.18", "unpin", Form::plain, "unpin_sheet"},
    {"1.20", "menu_opensheet", Form::plain, "open_sheet"},
    {"1.21", "duplicate_sheet", Form::plain, "duplicate_sheet"},
    {"1.23", "sheet_info", Form::plain, "sheet_info"},
    {"1.24", "version_history", Form::dots, "history"},
    {"1.26", "merge_sheets", Form::plain, "merge_sheets"},
    {"1.28", "del_sheet_mainmenu", Form::plain, "del_sheet"},
    {"1.30", "import", Form::menu, ""},
    {"1.30.0", "menu_importmd", Form::dots, "import_from_md"},
    {"1.30.1", "menu_importtxt", Form::dots, "import_from_txt"},
    {"1.30.3", "import_from_lumra", Form::dots, "import_from_lumra"},
    {"1.31", "export", Form::menu, ""},
    {"1.31.0", "export_to_img", Form::dots, "export_to_image"},
    {"1.31.1", "export_to_pdf", Form::dots, "export_to_pdf"},
    {"1.31.2", "export_to_docx", Form::dots, "export_to_docx"},
    {"1.31.3", "export_to_md", Form::dots, "export_to_md"},
    {"1.31.4", "export_to_txt", Form::dots, "export_to_txt"},
    {"1.31.6", "export_to_lumra", Form::dots, "export_to_lumra"},
    {"1.32", "share", Form::dots, "share"},
    {"1.34", "close_window", Form::plain, "close_window"},
    // Edit
    {"2", "edit", Form::menu, ""},
    {"2.0", "undo", Form::plain, "undo"},
    {"2.1", "redo", Form::plain, "redo"},
    {"2.3", "cut", Form::plain, "cut"},
    {"2.4", "copy", Form::plain, "copy"},
    {"2.5", "paste", Form::plain, "paste"},
    {"2.6", "paste_text", Form::plain, "paste_text"},
    {"2.7", "delete", Form::plain, "delete"},
    {"2.8", "select_all", Form::plain, "select_all"},
    {"2.10", "move_line_up", Form::plain, "move_line_up"},
    {"2.11", "move_line_down", Form::plain, "move_line_down"},
    {"2.13", "inc_indent", Form::plain, "inc_indent"},
    {"2.14", "dec_indent", Form::plain, "dec_indent"},
    {"2.16", "menu_insert", Form::menu, ""},
    {"2.16.0", "menu_insertimg", Form::dots, "insert_image"},
    {"2.16.1", "menu_insertlink", Form::dots, "insert_link"},
    {"2.16.2", "menu_inserttable", Form::dots, "insert_table"},
    {"2.16.3", "menu_insertfootnote", Form::dots, "insert_footnote"},
    {"2.16.4", "menu_insertdate", Form::plain, "insert_date"},
    {"2.18", "menu_format", Form::dots, "format"},
    {"2.20", "foldlist", Form::plain, "fold_list"},
    {"2.22", "search_in_groups", Form::plain, "search_in_groups"},
    {"2.24", "find", Form::dots, "find"},
    {"2.25", "find_next", Form::plain, "find_next"},
    {"2.26", "find_prev", Form::plain, "find_prev"},
    {"2.27", "find_replace", Form::plain, "find_replace"},
    {"2.29", "navigation", Form::plain, "fake_nav"},
    {"2.31", "spelling", Form::menu, ""},
    {"2.31.0", "show_spelling", Form::plain, "show_spelling"},
    {"2.31.1", "checkspelling", Form::plain, "check_spelling"},
    {"2.31.3", "enable_spellingcheck", Form::plain, "enable_check_spelling"},
    {"2.31.4", "enable_grammarcheck", Form::plain, "enable_check_grammar"},
    {"2.31.5", "correct_spelling", Form::plain, "enable_correct_spelling"},
    // AI
    {"3", "", Form::ai, ""},
    {"3.0", "ask_ai", Form::dots, "ask_ai"},
    {"3.2", "ai_keep", Form::plain, "ai_keep"},
    {"3.3", "ai_delete", Form::plain, "ai_discard"},
    {"3.4", "ai_more", Form::dots, "ai_edit"},
    // Markup
    {"4", "markup", Form::menu, ""},
    {"4.0", "clear_markup", Form::plain, "clear_markup"},
    {"4.2", "heading1", Form::plain, "heading1"},
    {"4.3", "heading2", Form::plain, "heading2"},
    {"4.4", "heading3", Form::plain, "heading3"},
    {"4.5", "heading4", Form::plain, "heading4"},
    {"4.6", "heading5", Form::plain, "heading5"},
    {"4.7", "heading6", Form::plain, "heading6"},
    {"4.8", "divider", Form::plain, "divider"},
    {"4.10", "strong", Form::plain, "strong"},
    {"4.11", "emphasis", Form::plain, "emphasis"},
    {"4.12", "add_marked", Form::plain, "marked"},
    {"4.13", "add_delete", Form::plain, "markup_delete"},
    {"4.15", "add_unordered_list", Form::plain, "unordered_list"},
    {"4.16", "add_ordered_list", Form::plain, "ordered_list"},
    {"4.17", "add_block_quote", Form::plain, "block_quote"},
    {"4.19", "add_comment", Form::plain, "markup_comment"},
    {"4.20", "add_comment_block", Form::plain, "comment_block"},
    {"4.22", "add_code", Form::plain, "code"},
    {"4.23", "add_code_block", Form::plain, "code_block"},
    {"4.25", "menu_escape", Form::plain, "escape"},
    // Mind map
    {"5", "menu_mindmap", Form::menu, ""},
    {"5.0", "insert_topic", Form::plain, "insert_topic"},
    {"5.1", "insert_subtopic", Form::plain, "insert_subtopic"},
    {"5.3", "foldsubtopic", Form::plain, "fold_subtopic"},
    {"5.5", "mindmap_style", Form::menu, ""},
    {"5.5.0", "mindmap_style_1", Form::plain, "mindmap_style1"},
    {"5.5.1", "mindmap_style_2", Form::plain, "mindmap_style2"},
    {"5.5.2", "mindmap_style_3", Form::plain, "mindmap_style3"},
    {"5.5.3", "mindmap_style_4", Form::plain, "mindmap_style4"},
    {"5.5.4", "mindmap_style_5", Form::plain, "mindmap_style5"},
    {"5.7", "save_as_image", Form::dots, "mindmap_save_img"},
    {"5.9", "", Form::ai, ""},
    {"5.9.0", "ai_mindmap_ext_node", Form::plain, "mindmap_ext_node"},
    {"5.9.1", "ai_mindmap_gen_article", Form::plain, "mindmap_gen_article"},
    {"5.11", "zoom", Form::menu, ""},
    {"5.11.0", "default", Form::plain, "zoom_default"},
    {"5.11.2", "increase", Form::plain, "zoom_inc"},
    {"5.11.3", "decrease", Form::plain, "zoom_dec"},
    // View
    {"6", "view", Form::menu, ""},
    {"6.0", "hide_library", Form::plain, "show_hide_library"},
    {"6.1", "hide_chat", Form::plain, "show_hide_chat"},
    {"6.3", "statistics", Form::plain, "statistics"},
    {"6.5", "appearance", Form::menu, ""},
    {"6.5.0", "match_system", Form::plain, "theme_match_system"},
    {"6.5.2", "light", Form::plain, "theme_light"},
    {"6.5.3", "dark", Form::plain, "theme_dark"},
    {"6.6", "theme", Form::dots, "themes"},
    {"6.8", "typewriter_mode", Form::plain, "typewriter_mode"},
    {"6.10", "enter_full_screen", Form::plain, "toggle_fullscreen"},
    // Window
    {"7", "window", Form::menu, ""},
    {"7.0", "minimize", Form::plain, "minimize"},
    {"7.1", "zoom", Form::plain, "zoom"},
    {"7.3", "", Form::name, "lumra_window"},
    // Help
    {"8", "help", Form::menu, ""},
    {"8.0", "settings_tutorial", Form::plain, "tutorial"},
    {"8.2", "faq", Form::plain, "faq"},
    {"8.3", "website", Form::plain, "website"},
};
// clang-format on

// Actions the platform supplies (the system's standard ones); the rule of
// wm_MenuMgr does not enable them, except the application menu's own.
const QStringList k_standard = {
    QStringLiteral("check_for_updates"), QStringLiteral("undo"),        QStringLiteral("redo"),
    QStringLiteral("cut"),               QStringLiteral("copy"),        QStringLiteral("paste"),
    QStringLiteral("delete"),            QStringLiteral("select_all"),  QStringLiteral("find_next"),
    QStringLiteral("find_prev"),         QStringLiteral("find_replace"), QStringLiteral("minimize"),
    QStringLiteral("zoom"),              QStringLiteral("toggle_fullscreen"),
};

QKeySequence shortcut_for(const QString &action)
{
    static const QMap<QString, QKeySequence> keys = {
        {QStringLiteral("new_sheet"), QKeySequence::New},
        {QStringLiteral("new_group"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
        // Ctrl+, whatever the platform reports: Linux desktops have no
        // standard preferences key, and most programs there take this one.
        {QStringLiteral("settings"), QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        // Ctrl+Q whatever key scheme the platform theme reports (a theme
        // with the Windows scheme has no quit key at all).
        {QStringLiteral("quit"), QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {QStringLiteral("close_window"), QKeySequence::Close},
        {QStringLiteral("prev_sheet"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Up)},
        {QStringLiteral("next_sheet"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Down)},
        // The keys the map window's AI buttons name in their tips.
        {QStringLiteral("mindmap_gen_article"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A)},
        {QStringLiteral("mindmap_ext_node"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E)},
        {QStringLiteral("undo"), QKeySequence::Undo},
        {QStringLiteral("redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {QStringLiteral("cut"), QKeySequence::Cut},
        {QStringLiteral("copy"), QKeySequence::Copy},
        {QStringLiteral("paste"), QKeySequence::Paste},
        {QStringLiteral("paste_text"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)},
        {QStringLiteral("select_all"), QKeySequence::SelectAll},
        {QStringLiteral("inc_indent"), QKeySequence(Qt::Key_Tab)},
        {QStringLiteral("dec_indent"), QKeySequence(Qt::CTRL | Qt::Key_BracketLeft)},
        {QStringLiteral("insert_link"), QKeySequence(Qt::CTRL | Qt::Key_K)},
        {QStringLiteral("insert_date"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
        {QStringLiteral("find"), QKeySequence::Find},
        {QStringLiteral("find_next"), QKeySequence::FindNext},
        {QStringLiteral("find_prev"), QKeySequence::FindPrevious},
        {QStringLiteral("find_replace"), QKeySequence(Qt::CTRL | Qt::Key_H)},
        {QStringLiteral("search_in_groups"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)},
        {QStringLiteral("heading1"), QKeySequence(Qt::CTRL | Qt::Key_1)},
        {QStringLiteral("heading2"), QKeySequence(Qt::CTRL | Qt::Key_2)},
        {QStringLiteral("heading3"), QKeySequence(Qt::CTRL | Qt::Key_3)},
        {QStringLiteral("heading4"), QKeySequence(Qt::CTRL | Qt::Key_4)},
        {QStringLiteral("heading5"), QKeySequence(Qt::CTRL | Qt::Key_5)},
        {QStringLiteral("heading6"), QKeySequence(Qt::CTRL | Qt::Key_6)},
        {QStringLiteral("strong"), QKeySequence::Bold},
        {QStringLiteral("emphasis"), QKeySequence::Italic},
        {QStringLiteral("show_hide_library"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_1)},
        {QStringLiteral("show_hide_chat"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_3)},
        {QStringLiteral("toggle_fullscreen"), QKeySequence::FullScreen},
        {QStringLiteral("minimize"), QKeySequence(Qt::CTRL | Qt::Key_M)},
    };
    return keys.value(action);
}

QString title_for(const ItemDef &s)
{
    const QString key = QString::fromLatin1(s.key);
    switch (s.form) {
    case Form::plain:
    case Form::menu:
        return wm_localized(key);
    case Form::dots:
        return wm_localized(key) + QStringLiteral("...");
    case Form::app:
        return wm_localized(key).replace(QStringLiteral("%@"), wm_MainMenu::app_name());
    case Form::name:
        return wm_MainMenu::app_name();
    case Form::ai:
        return QStringLiteral("AI");
    }
    return key;
}

// The specs directly below parent ("" for the top level), by index.
QMap<int, const ItemDef *> children_of(const QString &parent)
{
    QMap<int, const ItemDef *> out;
    const QString prefix = parent.isEmpty() ? QString() : parent + QLatin1Char('.');
    for (const ItemDef &s : k_items) {
        const QString path = QString::fromLatin1(s.path);
        if (!path.startsWith(prefix))
            continue;
        const QString rest = path.mid(prefix.size());
        if (rest.isEmpty() || rest.contains(QLatin1Char('.')))
            continue;
        out.insert(rest.toInt(), &s);
    }
    return out;
}

// A menu, chooser or popover that is open owns the keyboard: an application
// shortcut pressed while it shows must not act on the sheet behind it (Qt lets
// application shortcuts through popups). The menu bar's own menus are the
// exception: their commands are the ones on show.
bool keyboard_held_by_popup()
{
    for (QObject *o = QApplication::activePopupWidget(); o; o = o->parent())
        if (qobject_cast<QMenuBar *>(o))
            return false;
    return QApplication::activePopupWidget() != nullptr;
}

void fill_menu(QMenu *menu, const QString &path, const wm_MainMenu::Perform &perform)
{
    const QMap<int, const ItemDef *> items = children_of(path);
    const int last = items.isEmpty() ? -1 : items.lastKey();
    for (int i = 0; i <= last; ++i) {
        const ItemDef *s = items.value(i);
        if (!s) {
            menu->addSeparator();
            continue;
        }
        const QString child = QString::fromLatin1(s->path);
        const QString action = QString::fromLatin1(s->action);
        const QString title = title_for(*s);
        if (action.isEmpty()) {
            auto *submenu = menu->addMenu(title);
            submenu->setObjectName(QString::fromLatin1(s->key));
            submenu->menuAction()->setObjectName(QString::fromLatin1(s->key));
            fill_menu(submenu, child, perform);
            continue;
        }
        QAction *item = menu->addAction(title);
        item->setObjectName(action);
        item->setShortcut(shortcut_for(action));
        // One menu bar serves every window, as a shared bar would.
        item->setShortcutContext(Qt::ApplicationShortcut);
        QObject::connect(item, &QAction::triggered, item, [perform, action, item] {
            if (perform && !keyboard_held_by_popup())
                perform(action, item);
        });
    }
}

// The Edit menu's commands that follow the focused widget while the menu is
// open: each is offered only where it would act.
enum class Editing { undo, redo, cut, copy, paste, del };

// Whether a standard command would act in the focused widget: Lumra's views
// and Qt's fields know their own histories and selections. A web page keeps
// its own history (its actions are brought up to date only as its context
// menu opens), so Undo and Redo are given the benefit of the doubt; its
// Delete takes the character after the caret without a selection.
bool editing_available(QWidget *focus, Editing command)
{
    if (auto *own = dynamic_cast<wm_StandardEditing *>(focus)) {
        switch (command) {
        case Editing::undo: return own->edit_can_undo();
        case Editing::redo: return own->edit_can_redo();
        case Editing::cut: return own->edit_can_cut();
        case Editing::copy: return own->edit_can_copy();
        case Editing::paste: return own->edit_can_paste();
        case Editing::del: return own->edit_can_delete();
        }
        return false;
    }
    if (wm_WebView *web = wm_web::view_around(focus))
        return (command != Editing::cut && command != Editing::copy) || web->has_selection();
    const bool redo = command == Editing::redo;
    const bool step = command == Editing::undo || redo;
    if (auto *line = qobject_cast<QLineEdit *>(focus)) {
        if (command == Editing::paste) {
            const QMimeData *clip = QApplication::clipboard()->mimeData();
            return !line->isReadOnly() && clip && clip->hasText();
        }
        if (step)
            return !line->isReadOnly() && (redo ? line->isRedoAvailable() : line->isUndoAvailable());
        return line->hasSelectedText() && (command == Editing::copy || !line->isReadOnly());
    }
    const QTextDocument *doc = nullptr;
    bool selected = false, editable = false, can_paste = false;
    if (auto *text = qobject_cast<QTextEdit *>(focus)) {
        doc = text->document();
        selected = text->textCursor().hasSelection();
        editable = !text->isReadOnly();
        can_paste = command == Editing::paste && text->canPaste();
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(focus)) {
        doc = plain->document();
        selected = plain->textCursor().hasSelection();
        editable = !plain->isReadOnly();
        can_paste = command == Editing::paste && plain->canPaste();
    }
    if (!doc)
        return false;
    if (command == Editing::paste)
        return editable && can_paste;
    if (step)
        return editable && (redo ? doc->isRedoAvailable() : doc->isUndoAvailable());
    return selected && (command == Editing::copy || editable);
}

// The widget the editing commands act on. Escape on an open menu leaves the
// menu bar holding the keyboard (a second Escape hands it back), and a menu
// opened from there would otherwise find the menu bar focused and offer
// nothing: the last widget focused outside the menus stands in for it.
QPointer<QWidget> &last_focus_outside_menus()
{
    static QPointer<QWidget> widget;
    return widget;
}

QWidget *editing_focus()
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && !qobject_cast<QMenuBar *>(focus) && !qobject_cast<QMenu *>(focus))
        return focus;
    QWidget *before = last_focus_outside_menus();
    // Only in the window whose menu bar has the keyboard.
    return before && focus && before->window() == focus->window() ? before : focus;
}

void connect_validation(QMenu *menu)
{
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { wm_MenuMgr::shared_mgr()->validate_menu(menu); });
    for (QAction *a : menu->actions())
        if (a->menu())
            connect_validation(a->menu());
}

} // namespace

QString wm_MainMenu::app_name()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Lumra") : name;
}

QAction *wm_MainMenu::item_at(QMenuBar *bar, const QString &path)
{
    if (!bar)
        return nullptr;
    const QStringList parts = path.split(QLatin1Char('.'));
    QList<QAction *> level = bar->actions();
    QAction *item = nullptr;
    for (const QString &part : parts) {
        bool ok = false;
        const int i = part.toInt(&ok);
        if (!ok || i < 0 || i >= level.size())
            return nullptr;
        item = level.at(i);
        level = item->menu() ? item->menu()->actions() : QList<QAction *>();
    }
    return item;
}

void wm_MainMenu::init_menu(QMenuBar *bar, const Perform &perform)
{
    if (!bar)
        return;
    for (const auto &[index, item] : children_of(QString()).asKeyValueRange()) {
        Q_UNUSED(index);
        auto *menu = bar->addMenu(title_for(*item));
        menu->setObjectName(QString::fromLatin1(item->path));
        fill_menu(menu, QString::fromLatin1(item->path), perform);
    }
    auto at = [bar](const char *path) { return item_at(bar, QString::fromLatin1(path)); };

    // The increase-indent item owns Tab; scoped to the editors (see
    // scope_tab_key_to) so that Tab still moves the focus elsewhere.
    at("2.13")->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    at("5.1")->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Updates come from the distribution; no other program's windows can
    // be hidden from here; line moves are not offered.
    at("0.3")->setVisible(!wm_alpha::is_store());
    at("0.9")->setVisible(false);
    at("0.12")->setVisible(false);
    at("2.10")->setVisible(false);
    at("2.11")->setVisible(false);
    at("5")->setVisible(false);

    wm_MenuMgr *mgr = wm_MenuMgr::shared_mgr();
    // Keep, discard and more are taken before the AI commands move them.
    QAction *ai_keep = at("3.2"), *ai_discard = at("3.3"), *ai_edit = at("3.4");
    wm_AI *ai = wm_AI::shared_ai();
    ai->create_ai_menu_in(at("3")->menu(), 1, ai->get_ai_menuitems_with_full_empty(false, false, false),
                          [perform](wm_AIMenuItem *item) {
                              if (perform)
                                  perform(QStringLiteral("ai"), item);
                          });

    mgr->set_app_menu(at("0.0"), at("0.2"), at("0.9"), at("0.11"), at("0.12"), at("0.13"), at("0.15"));
    mgr->set_file_menu(at("1.0"), at("1.1"), at("1.4"), at("1.12"), at("1.13"), at("1.31"), at("1.32"), at("1.30"),
                       at("1.28"), at("1.20"), at("1.21"), at("1.7"), at("1.2"), at("1.15"), at("1.16"), at("1.26"),
                       at("1.23"), at("1.17"), at("1.18"), at("1.24"), at("1.8"), at("1.10"));
    mgr->set_editor_menu(at("2.10"), at("2.11"), at("2.13"), at("2.14"), at("2.22"), at("2.24"), at("2.20"),
                         at("2.16.4"), at("2.16.0"), at("2.16.1"), at("2.16.2"), at("2.16.3"), at("2.31"),
                         at("2.31.0"), at("2.31.1"), at("2.31.3"), at("2.31.4"), at("2.31.5"), at("2.29"), at("2.6"),
                         at("2.18"));
    mgr->set_ai_menu(at("3"), ai_keep, ai_discard, ai_edit);
    mgr->set_markup_menu(at("4"), at("4.0"), at("4.2"), at("4.3"), at("4.4"), at("4.5"), at("4.6"), at("4.7"),
                         at("4.8"), at("4.10"), at("4.11"), at("4.15"), at("4.16"), at("4.17"), at("4.22"),
                         at("4.23"), at("4.20"), at("4.19"), at("4.13"), at("4.12"), at("4.25"));
    mgr->set_mindmap_menu(at("5"), at("5.0"), at("5.1"), at("5.11.0"), at("5.11.2"), at("5.11.3"), at("5.3"),
                          at("5.7"), at("5.5"), at("5.9"), at("5.9.0"));
    mgr->set_theme_menu(at("6.5.0"), at("6.5.2"), at("6.5.3"));
    mgr->set_view_menu(at("6"), at("6.0"), at("6.1"), at("1.5"), at("6.10"), at("6.3"), at("6.8"));
    mgr->set_window_menu(at("7.3"));

    // Every item the program routes itself is enabled by the menu rule,
    // and so are the export, style and map-AI submenu items it names.
    std::function<void(QMenu *)> mark = [&](QMenu *menu) {
        for (QAction *a : menu->actions()) {
            if (a->menu())
                mark(a->menu());
            else if (!a->isSeparator() && !k_standard.contains(a->objectName()))
                mgr->add_validated_item(a);
        }
    };
    for (QAction *top : bar->actions())
        if (top->menu())
            mark(top->menu());
    for (const char *path : {"1.31", "5.5", "5.9"})
        mgr->add_validated_item(at(path));
    // The navigation item carries a submenu only while the sheet has
    // headings; it is validated like any routed item.
    mgr->add_validated_item(at("2.29"));

    for (QAction *top : bar->actions())
        if (top->menu())
            connect_validation(top->menu());
    // Undo and Redo show whether the focused view has a step to take, Cut,
    // Copy and Delete whether it has a selection to act on, Paste whether
    // the clipboard holds something it takes. Only while the menu is open:
    // shut, their keys must still reach whichever view has the focus by then
    // (a disabled item's key does not fire).
    const QList<std::pair<QAction *, Editing>> following{
        {at("2.0"), Editing::undo}, {at("2.1"), Editing::redo},  {at("2.3"), Editing::cut},
        {at("2.4"), Editing::copy}, {at("2.5"), Editing::paste}, {at("2.7"), Editing::del}};
    QMenu *edit = at("2")->menu();
    QObject::connect(qApp, &QApplication::focusChanged, bar, [](QWidget *, QWidget *now) {
        if (now && !qobject_cast<QMenuBar *>(now) && !qobject_cast<QMenu *>(now))
            last_focus_outside_menus() = now;
    });
    QObject::connect(edit, &QMenu::aboutToShow, edit, [following] {
        QWidget *focus = editing_focus();
        for (const auto &[item, command] : following)
            item->setEnabled(editing_available(focus, command));
    });
    QObject::connect(edit, &QMenu::aboutToHide, edit, [following] {
        for (const auto &[item, command] : following)
            item->setEnabled(true);
    });

    mgr->update_theme_mode();
    mgr->update_spelling();
    mgr->update_typewriter_mode_menu();
    mgr->watch_state_changes();
}

void wm_MainMenu::scope_tab_key_to(QWidget *widget)
{
    wm_MenuMgr::shared_mgr()->scope_tab_key_to(widget);
}

namespace {

// One of the Edit menu's standard commands on the focused field of Qt's own
// kind (a line edit, a text box): its own slot, reached through its class.
template <typename Field> bool run_on_field(Field *field, const QString &name)
{
    if (!field)
        return false;
    const bool editable = !field->isReadOnly();
    if (name == QLatin1String("undo") && editable)
        field->undo();
    else if (name == QLatin1String("redo") && editable)
        field->redo();
    else if (name == QLatin1String("cut") && editable)
        field->cut();
    else if (name == QLatin1String("copy"))
        field->copy();
    else if (name == QLatin1String("paste") && editable)
        field->paste();
    else if (name == QLatin1String("select_all"))
        field->selectAll();
    return true;
}

void delete_selection(QLineEdit *field)
{
    if (!field->isReadOnly() && field->hasSelectedText())
        field->del();
}

template <typename TextBox> void delete_selection(TextBox *box)
{
    if (box->isReadOnly())
        return;
    QTextCursor c = box->textCursor();
    if (c.hasSelection()) {
        c.removeSelectedText();
        box->setTextCursor(c);
    }
}

// The Edit menu's standard commands go to the widget with the keyboard
// focus: Lumra's text views through their own commands, Qt's fields through
// theirs; any other widget has none.
bool run_editing_action(QWidget *focus, const QString &name)
{
    static const QStringList editing = {QStringLiteral("undo"),  QStringLiteral("redo"),
                                        QStringLiteral("cut"),   QStringLiteral("copy"),
                                        QStringLiteral("paste"), QStringLiteral("delete"),
                                        QStringLiteral("select_all")};
    if (!editing.contains(name))
        return false;
    if (auto *own = dynamic_cast<wm_StandardEditing *>(focus)) {
        if (name == QLatin1String("undo"))
            own->edit_undo();
        else if (name == QLatin1String("redo"))
            own->edit_redo();
        else if (name == QLatin1String("cut"))
            own->edit_cut();
        else if (name == QLatin1String("copy"))
            own->edit_copy();
        else if (name == QLatin1String("paste"))
            own->edit_paste();
        else if (name == QLatin1String("delete"))
            own->edit_delete();
        else
            own->edit_select_all();
        return true;
    }
    // A web page (the table editor) edits with the page's own actions; the
    // keyboard focus sits in a widget inside the view.
    if (wm_WebView *web = wm_web::view_around(focus)) {
        // Undo and Redo as their keys: a page that keeps its own history
        // (the table editor's) hears them; the browser's own undo does
        // nothing there, and does for any other page what its keys do.
        if (name == QLatin1String("undo") || name == QLatin1String("redo")) {
            const Qt::KeyboardModifiers mods =
                name == QLatin1String("undo") ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier;
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent key(type, Qt::Key_Z, mods);
                QCoreApplication::sendEvent(focus, &key);
            }
            return true;
        }
        static const QHash<QString, wm_WebAction> actions = {
            {QStringLiteral("cut"), wm_WebAction::cut},
            {QStringLiteral("copy"), wm_WebAction::copy},
            {QStringLiteral("paste"), wm_WebAction::paste},
            {QStringLiteral("select_all"), wm_WebAction::select_all},
        };
        if (actions.contains(name))
            web->trigger(actions.value(name));
        else if (name == QLatin1String("delete"))
            // The page has no action of its own for it: the focused
            // cell deletes as its Delete key does (the selection, else
            // the character after the caret).
            web->run_script(QStringLiteral("document.execCommand('forwardDelete')"));
        return true;
    }
    auto *line = qobject_cast<QLineEdit *>(focus);
    auto *text = qobject_cast<QTextEdit *>(focus);
    auto *plain = qobject_cast<QPlainTextEdit *>(focus);
    if (name == QLatin1String("delete")) {
        if (line)
            delete_selection(line);
        else if (text)
            delete_selection(text);
        else if (plain)
            delete_selection(plain);
        return true;
    }
    if (!run_on_field(line, name) && !run_on_field(text, name))
        run_on_field(plain, name);
    return true;
}

} // namespace

bool wm_MainMenu::run_standard_action(const QString &name)
{
    if (run_editing_action(editing_focus(), name))
        return true;
    QWidget *window = QApplication::activeWindow();
    if (name == QLatin1String("minimize")) {
        if (window)
            window->showMinimized();
        return true;
    }
    if (name == QLatin1String("zoom")) {
        if (window)
            window->isMaximized() ? window->showNormal() : window->showMaximized();
        return true;
    }
    if (name == QLatin1String("toggle_fullscreen")) {
        if (window)
            window->isFullScreen() ? window->showNormal() : window->showFullScreen();
        return true;
    }
    if (name == QLatin1String("hide_app")) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isWindow() && !(w->windowFlags() & Qt::Popup))
                w->showMinimized();
        return true;
    }
    if (name == QLatin1String("show_all")) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isMinimized())
                w->showNormal();
        return true;
    }
    return name == QLatin1String("services") || name == QLatin1String("hide_others") ||
           name == QLatin1String("check_for_updates") || name == QLatin1String("fake_nav");
}
