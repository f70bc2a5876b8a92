#pragma once

#include <QString>
#include <QVariantList>

class wm_TextAttachmentAI;

// What the editor's inline AI regions ask of the AI manager and of the flag
// contexts, in one place: the request queue (queue, withdraw, processed,
// forgotten, delivered again), the vocabulary (type of a feature, whether a
// type runs without text, where its answer goes) and the flag contexts (the
// compressed message list a flag carries, the fields an object derives from
// it, and the line breaks a region brought with it).
//
// A region owns the line breaks its request added around the flag: they are
// recorded in the flag's context ("added_breaks" of the first message: 1 a
// break before, 2 one after, 4 the one after ended the text), carried to the
// answer's flag, and removed with the region when it is discarded, so a
// discarded region leaves the text as it was before the request, also after
// the sheet was closed and opened.
namespace wm_editor_ai {

enum AddedBreak { break_before = 1, break_after = 2, break_after_ended_text = 4 };

// A new region key: 32 lower-case hex digits.
QString create_key();
// Queues a request (earlier messages, then the prompt as the user's); its
// key, "" when nothing was queued.
QString add_ai(const QString &prompt, const QVariantList &contexts, const QString &ai_type);
// A request whose flag could not be written leaves the queue.
void withdraw(const QString &key);
// The answer of key stands in the text (or was held back there): the queue
// drops the request.
void processed(const QString &key);
// The region of key left the text.
void deleted(const QString &key);
// Posts the answer of key again (WM_AI_GOTRESULT, later, on the GUI
// thread): the one stored in the queue, else the one a held-back flag keeps
// in its context; nothing when there is none.
void redeliver(const QString &key, const QString &context);
// The context the AI manager holds for a key (the cached flag object's).
QString context_for_ai(const QString &key);

QString type_of_feature(const QString &feature_id);
bool allows_empty(const QString &ai_type);
QString result_at(const QString &ai_type, const QString &from);

// "**" + the localised censor text + "**".
QString censor_marker();
// The text with white space, then "-" and blanks trimmed off both ends.
QString trimmed_for_censor(const QString &text);

// The compressed form of a message list and back (empty list on failure).
QString encode(const QVariantList &messages);
QVariantList decode(const QString &context);
// The added-break bits of a context; -1 when it records none (a flag written
// elsewhere).
int added_breaks(const QString &context);
QVariantList with_added_breaks(QVariantList messages, int bits);
// The content of the last "assistant" message replaced by cur_msg.
QVariantList replace_cur_msg(QVariantList messages, const QString &cur_msg);
// The user's request of a region without the sheet text a chat question
// carried after it (from "\n>>>>" on).
QString request_only(const QString &user_msg);
// Fills the object's answer, received answer and request from its context
// when the AI manager has not (each context is read once per object).
void fill_fields(wm_TextAttachmentAI &object);

} // namespace wm_editor_ai
