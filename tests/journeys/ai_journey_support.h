#pragma once

// What the AI journeys share: an account made ready for AI on the stand-in
// server, and the muse page's idea links as a user clicks them.

#include <QPoint>
#include <QString>

class QMainWindow;
class wm_BindPhoneNumberViewController;
class wm_AIPrivacyViewController;
class wm_MuseView;

namespace ai_journey {

// Binds number to the signed-in account with the code the stand-in server
// leaves in its outbox, and keeps it in the user manager as the binding
// window does. Answers whether the server bound it.
bool bind_phone(const QString &number);
// The last code the stand-in server sent to number ("" when none).
QString phone_code(const QString &number);
// The shown phone binding window, or null.
wm_BindPhoneNumberViewController *bind_phone_window();
// The shown AI consent window, or null.
wm_AIPrivacyViewController *consent_window();
// Records the AI consent on the server and in the user manager.
bool give_consent();
// Waits for the signed-in account, then binds number and gives the consent:
// an account whose AI actions go straight through.
bool ready_for_ai(const QString &number);
// The shown muse panel of window once its page has loaded for the signed-in
// account (it loads again when the profile brings the name); null when it
// does not show.
wm_MuseView *shown_muse(QMainWindow *window);
// Where the page drew the first idea's "Brainstorm with AI" (web view
// coordinates).
QPoint first_idea_ai_link(wm_MuseView *muse);

} // namespace ai_journey
