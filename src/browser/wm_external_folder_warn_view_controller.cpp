/*
 * Builds a modal warning as a single column: heading, rich text, check box and button. The
 * constructor fills and measures the controls, then view_did_layout() stacks them and derives the
 * window's height from the result. Ticking the box enables the button through
 * update_agreen_state(); clicking it queues the delegate call and closes the window, which deletes
 * itself.
 */
#include "browser/wm_external_folder_warn_view_controller.h"

#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "services/wm_navi_mgr.h"
#include "ui/controls/wm_button.h"
#include "ui/controls/wm_label.h"
#include "ui/controls/wm_view.h"
#include "ui/themes/wm_colors.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>

wm_ExternalFolderWarnViewController::wm_ExternalFolderWarnViewController(QWidget *parent)
    : QWidget(parent, Qt::Dialog)
    , m_base_view(new wm_View(this))
    , m_title_label(new wm_Label(m_base_view))
    , m_text_view(new QLabel(m_base_view))
    , m_cb_agree(new QCheckBox(wm_localized(QStringLiteral("acknowledged")), m_base_view))
    , m_btn_agree(new wm_Button(m_base_view))
{
    setObjectName(QStringLiteral("external_folder_warn"));
    setWindowTitle(wm_localized(QStringLiteral("ai_privacy_title1")));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *c = wm_Colors::shared_color();
    m_base_view->set_background_color(c->window_background());

    QFont bold = wm_system_font(24);
    bold.setBold(true);
    m_title_label->setObjectName(QStringLiteral("title_label"));
    m_title_label->setFont(bold);
    m_title_label->setTextColor(c->text());
    m_title_label->setString(wm_localized(QStringLiteral("add_folder_warn_title")));
    m_title_label->sizeToFit();

    // The paragraph and its three points; the bullets in the accent blue.
    const auto esc = [](const QString &key) { return wm_localized(key).toHtmlEscaped(); };
    // The texts are escaped before they go into the markup, so a "<" or "&" in a translation shows
    // as itself.
    const QString text_color = c->text().name();
    const QString bullet = QStringLiteral("<span style=\"color:#007aff\">•</span>");
    // Both values go into one arg() call, so a "%1" inside the translated text would not be taken
    // for a placeholder.
    QString html = QStringLiteral("<div style=\"color:%1; line-height:120%;\"><p>%2</p>").arg(text_color, esc(QStringLiteral("add_folder_warn_text")));
    // The left margin of 10 and the indent of -10 cancel out on the first line, so the bullet
    // hangs left of the wrapped lines.
    for (const char *key : {"add_folder_warn_text1", "add_folder_warn_text2", "add_folder_warn_text3"})
        html += QStringLiteral("<p style=\"margin-top:0; margin-bottom:10px; margin-left:10px; text-indent:-10px;\">%1 %2</p>")
                    .arg(bullet, esc(QLatin1String(key)));
    html += QStringLiteral("</div>");
    m_text_view->setObjectName(QStringLiteral("text_view"));
    m_text_view->setTextFormat(Qt::RichText);
    m_text_view->setWordWrap(true);
    m_text_view->setFont(wm_system_font(13));
    m_text_view->setText(html);
    m_text_view->setTextInteractionFlags(Qt::NoTextInteraction);
    m_text_view->setFixedWidth(290);
    // Measured after the font, text and width are set, since the wrapped height depends on all
    // three. 290 leaves 30 on either side of the 350 wide window.
    m_text_view->setFixedHeight(m_text_view->heightForWidth(290));

    m_cb_agree->setObjectName(QStringLiteral("cb_agree"));
    m_cb_agree->setChecked(false);
    m_cb_agree->adjustSize();
    connect(m_cb_agree, &QCheckBox::toggled, this, [this] { update_agreen_state(); });

    m_btn_agree->setObjectName(QStringLiteral("btn_agree"));
    m_btn_agree->set_normal_alpha(1.0);
    m_btn_agree->set_mouseover_alpha(0.6);
    m_btn_agree->set_corner_radius(6);
    m_btn_agree->set_normal_color(c->sheet_card_selected_focused_background());
    m_btn_agree->set_normal_title(wm_Button::make_title(wm_localized(QStringLiteral("ai_privacy_btn_title")),
                                                        wm_system_font(14), c->sheet_card_selected_focused_text()));
    m_btn_agree->set_enabled(false);
    connect(m_btn_agree, &wm_Button::clicked, this, [this] { agree_button_click(); });
    // The 400 is provisional; view_did_layout() replaces it with the height the contents need.
    resize(kWidth, 400);
    view_did_layout();
}

void wm_ExternalFolderWarnViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Placing happens on the first show only, so a later show event does not undo a move by the
    // user.
    if (m_appeared)
        return;
    m_appeared = true;
    if (QWidget *main = wm_NaviMgr::shared_mgr()->main_window(); main && main != this) {
        // The factor 1 - 1 / 1.6 is 0.375, where 0.5 would be the exact middle. For a main window
        // 1200 by 900 at (100, 50) and a height of 400, x is 100 + 425 = 525 and y is 50 + 187 =
        // 237.
        const QRect m = main->frameGeometry();
        // Slightly above the middle of the main window.
        move(m.x() + (m.width() - kWidth) / 2, m.y() + int((m.height() - height()) * (1 - 1 / 1.6)));
    }
    activateWindow();
    raise();
}

void wm_ExternalFolderWarnViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the background follows a resize; the controls keep the places view_did_layout() gave
    // them.
    m_base_view->setGeometry(rect());
}

// Each control starts from the one above, so the order of these steps matters. QRect::bottom() is
// the last row inside, hence the + 1: a title at 50 that is 30 high has bottom() 79, and the text
// starts at 79 + 1 + 20 = 100.
void wm_ExternalFolderWarnViewController::view_did_layout()
{
    const QSize title = m_title_label->text_size();
    m_title_label->setGeometry(int(wm_round((kWidth - title.width()) / 2.0)), 50, title.width(), title.height());
    m_text_view->move((kWidth - m_text_view->width()) / 2, m_title_label->geometry().bottom() + 1 + 20);
    m_cb_agree->move((kWidth - m_cb_agree->width()) / 2, m_text_view->geometry().bottom() + 1 + 30);
    m_btn_agree->setGeometry(85, m_cb_agree->geometry().bottom() + 1 + 20, 180, 35);
    // As tall as the contents, 30 below the button.
    resize(kWidth, m_btn_agree->geometry().bottom() + 1 + 30);
    // Set directly, because Qt holds back the resize event of a window that has not been shown
    // yet.
    m_base_view->setGeometry(rect());
}

void wm_ExternalFolderWarnViewController::update_agreen_state()
{
    m_btn_agree->set_enabled(m_cb_agree->isChecked());
}

void wm_ExternalFolderWarnViewController::agree_button_click()
{
    // This method is public and can be called without the button, so the tick is checked again.
    if (!m_cb_agree->isChecked())
        return;
    if (m_delegate.get()) {
        // The chooser opens after this window has closed.
        QPointer<wm_ExternalFolderWarnViewController> self(this);
        auto *d = m_delegate.get();
        // Only a delegate that is also a QObject can be watched. tracked tells a watched one that
        // has since been destroyed, whose call is dropped, from one that never was a QObject,
        // which has to outlive the queued call.
        QPointer<QObject> guard = dynamic_cast<QObject *>(d);
        const bool tracked = guard != nullptr;
        wm_Dispatch::main_async([d, guard, tracked] {
            if (tracked && !guard)
                return;
            d->external_folder_warn_viewcontroller_agree_and_continue();
        });
    }
    close();
}
