/*
 * Builds a requested sheet's Markdown and the reply's short text, has the library create the sheet
 * and reports the outcome through one completion. The sign-in check comes before the library is
 * asked, and success is reported only from the library's callback, after both sync requests are
 * made.
 */
#include "app/wm_create_sheet_handler.h"

#include "library/wm_sheets.h"
#include "platform/wm_dispatch.h"
#include "platform/wm_localized.h"
#include "services/wm_sign_in_state.h"
#include "sync/wm_api_scheduler.h"

QString wm_CreateSheetHandler::sheet_text(const QString &title, const QString &content)
{
    const QString s = wm_localized(QStringLiteral("shortucts_create"));
    // The two-argument arg fills both places in one pass, so a title holding "%1" stays as typed.
    // Title "Plan" and content "Milk" give the comment line, an empty line, "# Plan", an empty
    // line and "Milk".
    QString text = title.isEmpty() ? QStringLiteral("%% %1\n\n").arg(s) : QStringLiteral("%% %1\n\n# %2").arg(s, title);
    if (!content.isEmpty())
        text = QStringLiteral("%1\n\n%2").arg(text, content);
    return text;
}

QString wm_CreateSheetHandler::result_text(const QString &title, const QString &content)
{
    QString text = title.isEmpty() ? QStringLiteral("\n%1").arg(wm_localized(QStringLiteral("new_sheet")))
                                   : QStringLiteral("\n %1").arg(title);
    if (!content.isEmpty())
        text = QStringLiteral("%1\n %2").arg(text, content);
    return text;
}

void wm_CreateSheetHandler::handle_new_sheet(const QString &title, const QString &content,
                                             std::function<void(const wm_NewSheetIntentResponse &)> completion)
{
    // Lets a caller pass an empty completion: the outcome is then dropped.
    auto complete = [completion](qint64 code, const QString &result, const QString &error) {
        if (completion)
            completion(wm_NewSheetIntentResponse{code, result, error});
    };
    if (!wm_SignInState::signed_in()) {
        // Nothing was created: the request must not hear success.
        complete(wm_NewSheetIntentResponse::failure, QString(),
                 wm_localized(QStringLiteral("new_sheet_signed_out")));
        return;
    }
    const QString result = result_text(title, content);
    // The callback holds copies of the completion and the result text and not this handler, which
    // may be gone when the library answers.
    wm_Sheets::shared_sheets()->new_sheet_with_selected_sheet(
        nullptr, sheet_text(title, content), false, [complete, result](bool ok, const QString &) {
            if (!ok) {
                complete(wm_NewSheetIntentResponse::failure, QString(),
                         wm_localized(QStringLiteral("new_sheet_failed")));
                return;
            }
            wm_APIScheduler *scheduler = wm_APIScheduler::shared_scheduler();
            scheduler->set_need_sync_single_sheet();
            scheduler->set_need_sync_groups_and_sheets();
            complete(wm_NewSheetIntentResponse::success, result, QString());
        });
}
