/*
 * Runs a modal table editor around a web page: the table's text becomes JSON, is written into an
 * unpacked copy of the page, and comes back through a script call when the user saves or cancels.
 * Showing the window builds the views and calls reload(), which a theme change calls again with
 * the page's current JSON. Answers from the page arrive in callbacks, so these check that the
 * window or the view they began with is still current. The JSON the window opened with is kept
 * apart, and Save and Cancel compare the page's answer with it to tell whether anything changed.
 */
#include "format/wm_edit_table_view_controller.h"

#include "format/wm_table.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "platform/wm_web.h"
#include "platform/wm_zip.h"
#include "store/wm_file_path_utils.h"
#include "store/wm_string_utils.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrlQuery>

#include <cmath>

namespace {
// Written by the copy request and looked for first by the paste request, so text copied in the
// editor comes back from its own entry rather than from the general text one.
const QString kOriginalMime = QStringLiteral("org.lumra.original");
constexpr int kWidth = 900;
constexpr int kHeight = 615;
} // namespace

// ---------------------------------------------------------------- page

namespace {

// The page may show only its own local page: links to the web open in the
// desktop's browser, the host requests (lumra://table/…) go to the
// controller, and everything else is refused.
bool decide_navigation(const QUrl &page_url, const std::function<void(const QString &)> &on_request, const QUrl &url,
                       wm_WebNavigation type, bool main_frame)
{
    if (url.scheme() == QLatin1String("lumra") && url.host() == QLatin1String("table")) {
        // The path begins with a slash, which mid(1) drops: "/paste" reaches the controller as
        // "paste".
        on_request(url.path().mid(1));
        return false;
    }
    // Only the file paths are compared, so the page still matches itself with the theme, locale
    // and cell query that reload() adds to its address.
    if (url.isLocalFile() && url.toLocalFile() == page_url.toLocalFile())
        return main_frame;
    // A web address opens the browser only when a link was clicked; one reached in another way,
    // such as by a script, falls through to the refusal below.
    if ((url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
        type == wm_WebNavigation::link_clicked) {
        QDesktopServices::openUrl(url);
        return false;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- controller

wm_EditTableViewController::wm_EditTableViewController(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(wm_localized(QStringLiteral("edit_table")));
    setWindowModality(Qt::WindowModal);
    resize(kWidth, kHeight);
}

wm_EditTableViewController::~wm_EditTableViewController()
{
    remove_temp_folder();
}

QString wm_EditTableViewController::escape_js_string(const QString &text)
{
    QString s = text;
    // Backslashes must be doubled first, since the steps below add backslashes of their own. A
    // backtick becomes a backslash and a backtick; were backslashes doubled after that, the pair
    // would read as an escaped backslash followed by a bare backtick, which ends the literal. "${"
    // is escaped because it would start an expression inside the literal.
    s.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    s.replace(QLatin1String("`"), QLatin1String("\\`"));
    s.replace(QLatin1String("${"), QLatin1String("\\${"));
    // "</script>" inside the literal would end the script element early.
    s.replace(QLatin1String("<"), QLatin1String("\\x3C"));
    return s;
}

QString wm_EditTableViewController::empty_table_json()
{
    wm_Table t;
    t.set_size(3, 3);
    return t.generate_json();
}

void wm_EditTableViewController::view_did_load()
{
    if (m_view_built)
        return;
    m_view_built = true;
    m_base_view = new QWidget(this);
    m_base_view->setAutoFillBackground(true);
    m_bottom_view = new QWidget(m_base_view);
    m_bottom_view->setAutoFillBackground(true);
    m_btn_save = new QPushButton(wm_localized(QStringLiteral("save")), m_bottom_view);
    m_btn_cancel = new QPushButton(wm_localized(QStringLiteral("cancel")), m_bottom_view);
    m_btn_save->setDefault(true);
    m_btn_save->setEnabled(false);
    // Both buttons take the wider one's hint plus 20, so translated labels fit and the two stay
    // equal: hints of 60 and 75 give 95 for each.
    int w = std::max(m_btn_save->sizeHint().width(), m_btn_cancel->sizeHint().width()) + 20;
    m_btn_save->setFixedSize(w, 24);
    m_btn_cancel->setFixedSize(w, 24);
    connect(m_btn_save, &QPushButton::clicked, this, &wm_EditTableViewController::save_click);
    connect(m_btn_cancel, &QPushButton::clicked, this, &wm_EditTableViewController::cancel_click);
    apply_colors();

    m_loaded = false;
    QString json = wm_Table::get_json_text(m_table_text);
    // Text nodes lose their strong marks: the page edits plain cell text.
    json.remove(QStringLiteral("\"marks\":[{\"type\":\"strong\"}],"));
    // Kept unescaped, because it is compared as plain text with what get_json_text() brings back.
    // A table without text is measured against the blank 3 by 3 table.
    m_original_text = json.isEmpty() ? empty_table_json() : json;
    reload(escape_js_string(json));

    auto *nc = wm_NotificationCenter::shared_center();
    nc->add_observer(this, QStringLiteral("WM_THEMECHANGED_NOTIFICATION"),
                     [this](const wm_Notification &) { theme_changed(); });
    nc->add_observer(this, WM_TABLE_ID_CHANGED, [this](const wm_Notification &n) { table_id_changed(n); });
}

// The views are built before the window first shows: children made while it
// is already showing would stay hidden, leaving an empty window.
void wm_EditTableViewController::setVisible(bool visible)
{
    // Read before the base class changes the visibility. A window shown again after being hidden
    // is placed over its opener again, while view_did_load() returns at once because its views
    // exist.
    const bool appearing = visible && !isVisible();
    if (appearing) {
        view_did_load();
        view_did_appear();
    }
    QDialog::setVisible(visible);
    if (appearing)
        setFocus(Qt::OtherFocusReason);
}

void wm_EditTableViewController::done(int result)
{
    // Taken before the base call, whose finished signal may run code that destroys the opener; the
    // QPointer then reads as null and the activation is skipped.
    const QPointer<QWidget> opener = parentWidget() ? parentWidget()->window() : nullptr;
    QDialog::done(result);
    if (opener && opener->isVisible())
        opener->activateWindow();
}

void wm_EditTableViewController::view_did_appear()
{
    const QWidget *opener = parentWidget() ? parentWidget()->window() : nullptr;
    if (!opener) {
        resize(kWidth, kHeight);
        return;
    }
    const QRect main = opener->frameGeometry();
    // Centred across, with 0.375 of the spare height (1 - 1/1.6) left above. For an opener 1200 by
    // 1015 the window starts 150 to the right of its left edge and 150 below its top, where exact
    // centring would give 200.
    setGeometry(main.x() + (main.width() - kWidth) / 2,
                main.y() + int(std::lround((main.height() - kHeight) * (1 - 1 / 1.6))), kWidth, kHeight);
}

void wm_EditTableViewController::apply_colors()
{
    // Colours follow the application palette, which the theme registry sets.
    QPalette base = palette();
    // The area behind the page is filled with the Base colour, while the button bar keeps the
    // ordinary Window colour. reload() reads this palette for the page's background, so the
    // colours have to be set before it runs.
    base.setColor(QPalette::Window, palette().color(QPalette::Base));
    if (m_base_view)
        m_base_view->setPalette(base);
    if (m_bottom_view)
        m_bottom_view->setPalette(palette());
}

void wm_EditTableViewController::remove_temp_folder()
{
    // An empty path must not reach QDir, which takes it as the current directory and would remove
    // that. Clearing the member afterwards makes a second call do nothing.
    if (!m_temp_dir.isEmpty())
        QDir(m_temp_dir).removeRecursively();
    m_temp_dir.clear();
}

void wm_EditTableViewController::reload(const QString &escaped_json)
{
    // The old view is deleted later, from the event loop, and m_webview is cleared now, so a load
    // or timer callback still pending for the old view no longer matches the current one.
    if (m_webview) {
        m_webview->widget()->hide();
        m_webview->widget()->deleteLater();
        m_webview = nullptr;
    }
    // One folder per load; the previous load's folder is not needed any more.
    remove_temp_folder();
    // Without a private temporary folder the editor's page is not unpacked
    // at all (the user is told why): "" + "/" would name the root folder.
    const QString folder = wm_FilePathUtils::shared_filepath()->get_temp_file();
    if (folder.isEmpty())
        return;
    m_temp_dir = folder + QLatin1Char('/');
    QDir().mkpath(m_temp_dir);
    QFile package(QStringLiteral(":/table.zip"));
    if (package.open(QIODevice::ReadOnly))
        wm_Zip::extract_all(package.readAll(), m_temp_dir);
    m_index_path = m_temp_dir + QStringLiteral("lumra_table.html");

    const QUrl page_url = QUrl::fromLocalFile(m_index_path);
    wm_WebEngine *engine = wm_web::engine();
    if (!engine) {
        QMessageBox::warning(this, windowTitle(), wm_web::unavailable_message());
        return; // the window stays empty and Cancel closes it
    }
    wm_WebPageSpec spec;
    // page_url is captured by value: the callback outlives this call, and m_index_path is cleared
    // once the page has loaded, so neither the local nor the member could serve for later
    // navigations.
    spec.decide = [this, page_url](const QUrl &url, wm_WebNavigation type, bool main_frame) {
        return decide_navigation(
            page_url, [this](const QString &what) { handle_host_request(what); }, url, type, main_frame);
    };
    spec.console = [](const QString &) {}; // the page's own chatter
    // The page's requests (Escape, copy, paste) travel as lumra:// navigations.
    spec.answer_own_schemes = true;
    spec.background = m_base_view->palette().color(QPalette::Window);
    m_webview = engine->new_view(nullptr, spec, m_base_view);
    m_webview->widget()->hide();
    layout_views();
    if (!QFile::exists(m_index_path))
        return; // no page: the window stays empty and Cancel closes it

    QFile f(m_index_path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QString page = QString::fromUtf8(f.readAll());
    f.close();

    QString rules;
    const QString code_font = QStringLiteral(":/fonts/SourceCodePro-Regular.otf");
    if (QFile::exists(code_font)) {
        const QString copy = m_temp_dir + QStringLiteral("SourceCodePro-Regular.otf");
        QFile::copy(code_font, copy);
        rules += QStringLiteral(" @font-face {font-family:\"Source Code Pro\";src: url(\"%1\") format(\"truetype\");"
                                "font-weight:normal;font-style:normal;}")
                     .arg(QUrl::fromLocalFile(copy).toString());
    }
    // The font rule goes in before the JSON, so a cell that happens to contain this marker is left
    // as typed. Without the font resource the marker is simply removed.
    page.replace(QStringLiteral("/* @font-face */"), rules);
    // The quotes are part of the marker: the whole quoted string gives way to a template literal,
    // which is why the JSON must already have passed through escape_js_string().
    page.replace(QStringLiteral("\"$$$$\""), QLatin1Char('`') + escaped_json + QLatin1Char('`'));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(page.toUtf8());
    f.close();

    QString locale = wm_localized(QStringLiteral("lang"));
    if (locale == QLatin1String("eng") || locale == QLatin1String("lang"))
        locale = QStringLiteral("en");
    // Lightness runs from 0 to 255: a window colour of #202020 gives 32 and the dark theme,
    // #f0f0f0 gives 240 and the light one.
    const QString theme = QApplication::palette().color(QPalette::Window).lightness() < 128 ? QStringLiteral("dark")
                                                                                              : QStringLiteral("light");
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("theme"), wm_StringUtils::url_encode(theme));
    query.addQueryItem(QStringLiteral("locale"), wm_StringUtils::url_encode(locale));
    query.addQueryItem(QStringLiteral("fontfamily"), wm_StringUtils::url_encode(QApplication::font().family()));
    query.addQueryItem(QStringLiteral("codefontfamily"), wm_StringUtils::url_encode(QStringLiteral("Source Code Pro")));
    // Both default to -1, in which case the page is given no starting cell.
    if (m_def_row >= 0 && m_def_col >= 0)
        query.addQueryItem(QStringLiteral("cell"), QStringLiteral("%1,%2").arg(m_def_row).arg(m_def_col));
    QUrl url = page_url;
    url.setQuery(query);

    const wm_WebViewRef view = m_webview;
    m_webview->when_load_finished(this, [this, view](bool ok) {
        if (!ok || view.get() != m_webview)
            return;
        m_loaded = true;
        m_btn_save->setEnabled(true);
        // The view stays hidden for another 50 ms, and a reload may replace it in that time, so it
        // is checked again before it is shown.
        QTimer::singleShot(50, this, [this, view] {
            if (!view || view.get() != m_webview)
                return;
            view->widget()->show();
            // Typing goes into the page's current cell at once.
            view->widget()->setFocus(Qt::OtherFocusReason);
        });
        // The filled-in page holds the table's text and is removed once loaded. The rest of the
        // folder stays until the next reload or the destructor.
        if (!m_index_path.isEmpty()) {
            QFile::remove(m_index_path);
            m_index_path.clear();
        }
        Q_EMIT page_loaded();
    });
    m_webview->load(url);
}

void wm_EditTableViewController::get_json_text(const std::function<void(std::optional<QString>)> &done)
{
    // With no view the callback runs before this function returns, so callers must be ready for an
    // answer at once as well as for a later one.
    if (!m_webview) {
        done(std::nullopt);
        return;
    }
    // The prefix makes the script's result a string that is recognised and cut off again:
    // TEXT:{"a":1} is handed on as {"a":1}. A result of another type is passed on as no answer.
    m_webview->run_script(QStringLiteral("'TEXT:' + JSON.stringify(get_table_data());"),
                                     [done](const QVariant &v) {
                                         if (v.typeId() != QMetaType::QString) {
                                             done(std::nullopt);
                                             return;
                                         }
                                         QString s = v.toString();
                                         if (s.startsWith(QLatin1String("TEXT:")))
                                             s = s.mid(5);
                                         done(s);
                                     });
}

void wm_EditTableViewController::save_click()
{
    if (!m_loaded || m_closing)
        return;
    // Set before the page is asked, so a second Save or a Cancel during the wait is ignored.
    m_closing = true;
    // The window goes at once, but the controller and its page stay until
    // the page has answered: a window deleted on close would take the page's
    // answer, and the table, with it.
    hide();
    QPointer<wm_EditTableViewController> self(this);
    get_json_text([self](std::optional<QString> json) {
        if (!self)
            return;
        // An unchanged table is not reported to the delegate, with one exception: a new table
        // saved untouched equals both the original and the blank table, and the second test lets
        // it through so that it is still created.
        if (json && (*json != self->m_original_text || *json == empty_table_json())) {
            const QString text = wm_Table::get_table_text(*json);
            // The id may have changed while the page answered. A table
            // whose text could not be read back is not made: it stays as
            // it was.
            if (self->m_action_delegate && !text.isEmpty())
                self->m_action_delegate->edit_table_viewcontroller_done(self->m_table_id, self->m_para_range, text);
        }
        self->done(QDialog::Accepted);
    });
}

void wm_EditTableViewController::cancel_click()
{
    if (m_closing)
        return;
    // Before the page has loaded there is no edited text to ask for, so the window closes without
    // a question.
    if (!m_loaded) {
        reject();
        return;
    }
    QPointer<wm_EditTableViewController> self(this);
    get_json_text([self](std::optional<QString> json) {
        if (!self)
            return;
        if (!json || *json == self->m_original_text) {
            self->reject();
            return;
        }
        // The question is passed to main_async rather than opened inside the page's script
        // callback; self is checked again because the window may be gone when it runs.
        wm_Dispatch::main_async([self] {
            if (!self)
                return;
            auto *box = new QMessageBox(QMessageBox::Warning, QString(), wm_localized(QStringLiteral("table_save_warn")),
                                        QMessageBox::NoButton, self);
            box->setWindowModality(Qt::WindowModal);
            QPushButton *discard = box->addButton(wm_localized(QStringLiteral("table_btn_discard")),
                                                  QMessageBox::DestructiveRole);
            QPushButton *keep = box->addButton(wm_localized(QStringLiteral("table_btn_keep")), QMessageBox::RejectRole);
            // Enter discards the changes and Escape goes back to editing. open() returns at once,
            // so the box lives on the heap and deletes itself when closed.
            box->setDefaultButton(discard);
            box->setEscapeButton(keep);
            box->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(box, &QMessageBox::buttonClicked, self, [self, discard](QAbstractButton *b) {
                if (b == discard && self)
                    self->reject();
            });
            box->open();
        });
    });
}

void wm_EditTableViewController::theme_changed()
{
    // The colours come first, as reload() takes the new page's background from them. The page's
    // current text is carried into the new page, while m_original_text stays as it was, so edits
    // made before the theme change still count as changes.
    apply_colors();
    QPointer<wm_EditTableViewController> self(this);
    get_json_text([self](std::optional<QString> json) {
        if (!self)
            return;
        const QString text = json ? *json : self->m_original_text;
        wm_Dispatch::main_async([self, text] {
            if (self)
                self->reload(escape_js_string(text));
        });
    });
}

void wm_EditTableViewController::table_id_changed(const wm_Notification &n)
{
    // The notification maps old ids to new ones. An id that is not among them yields an empty
    // string and the table keeps the one it has.
    const QString replacement = n.user_info.value(m_table_id).toString();
    if (!replacement.isEmpty())
        m_table_id = replacement;
}

void wm_EditTableViewController::handle_host_request(const QString &what)
{
    if (what == QLatin1String("paste")) {
        const QMimeData *md = QApplication::clipboard()->mimeData();
        QString text;
        if (md && md->hasFormat(kOriginalMime))
            text = QString::fromUtf8(md->data(kOriginalMime));
        else if (md)
            text = md->text();
        if (!text.isEmpty() && m_webview)
            m_webview->run_script(
                QStringLiteral("window.set_table_paste_data(`%1`);").arg(escape_js_string(text)));
    } else if (what == QLatin1String("copy")) {
        wm_Dispatch::main_async([] {
            const QString text = wm_StringUtils::remove_zero_width_char(QApplication::clipboard()->text());
            auto *md = new QMimeData();
            // Escaping comes before the line breaks are turned into tags, or the tags themselves
            // would be escaped: "a", a newline and "<b" become a<br/>&lt;b.
            QString html = text.toHtmlEscaped();
            html.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
            md->setHtml(html);
            md->setText(text);
            md->setData(kOriginalMime, text.toUtf8());
            QApplication::clipboard()->setMimeData(md);
        });
    } else if (what == QLatin1String("cancel")) {
        cancel_click();
    }
}

void wm_EditTableViewController::keyPressEvent(QKeyEvent *event)
{
    // QDialog would answer Escape by rejecting at once; cancel_click() first asks about unsaved
    // changes. When the page has the keyboard, its "cancel" request leads to the same place.
    if (event->key() == Qt::Key_Escape) {
        cancel_click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void wm_EditTableViewController::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layout_views();
}

void wm_EditTableViewController::layout_views()
{
    // Resize events can arrive before view_did_load() has built the views.
    if (!m_base_view)
        return;
    m_base_view->setGeometry(rect());
    // The 65 is the 10 above the page plus the 55 of the button bar. At 900 by 615 the page is 550
    // high and the bar starts at 560; the buttons, 24 high, sit 16 below its top and 15 above its
    // bottom. In a very low window the page shrinks to nothing rather than to a negative height.
    const int web_h = std::max(0, m_base_view->height() - 65);
    if (m_webview)
        m_webview->widget()->setGeometry(0, 10, m_base_view->width(), web_h);
    m_bottom_view->setGeometry(0, 10 + web_h, m_base_view->width(), 55);
    const int bar_h = m_bottom_view->height();
    m_btn_save->move(m_bottom_view->width() - 18 - m_btn_save->width(), bar_h - 15 - m_btn_save->height());
    m_btn_cancel->move(m_btn_save->x() - 10 - m_btn_cancel->width(), m_btn_save->y());
}
