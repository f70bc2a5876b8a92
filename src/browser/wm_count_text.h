#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class QObject;

// The texts the library's counting views show for a sheet or a group: the
// figures in the user's locale (with its digit grouping), the caption that
// agrees with a figure ("1 word", "2 words"), the reading time of a word
// count and the pacing factor that spaces counts out for long texts. The
// statistics window, the sheet detail panel and the version history all
// format through here, so they always read alike.
namespace wm_CountText {

// The number in the current locale, grouped ("12,345").
QString number(quint64 n);
// The localised one_key when n is exactly 1, else many_key.
QString caption(quint64 n, const QString &one_key, const QString &many_key);
QString words_caption(quint64 words);
QString chars_caption(quint64 chars);
// "%@ %@" of the grouped number and its word caption ("1 word", "2,000 words").
QString words_with_caption(quint64 words);

// Reading time at speed words a minute, rounded to whole seconds (halves away
// from zero): "03:31", hours unpadded when there are any ("1:10:25").
QString reading_time(quint64 words, qint64 speed);
// 1, 2, 3 or 4 for fewer than 6000, 12000, 18000 words or more: the longer
// the text, the further apart its counts while the user types.
double pacing_factor(quint64 words);

// Counts text as the statistics do and hands the counts to done on the
// GUI thread: at once for a short text, from a worker for a long one (a
// panel open beside a long sheet counted it on the GUI thread at every
// pause). done is not called once receiver is gone, nor for a count that
// a later call for the same receiver has replaced.
void count(QObject *receiver, const QString &text, std::function<void(quint64 chars, quint64 words)> done);
// The length from which count() works on a worker.
inline constexpr qsizetype kCountOnWorkerFrom = 256 * 1024;

// A date as the detail panel shows it: "Mar 5, 2024 3:07 PM" (the hour 0 to
// 11, so 12:30 in the afternoon reads "0:30 PM"), or "2024年3月5日 15:07"
// when the interface language is Chinese (the localised "lang" is "zh").
QString date_text(const QDateTime &date);
// The same with the language given ("zh" or anything else).
QString date_text(const QDateTime &date, const QString &lang);

} // namespace wm_CountText
