/*
 * Formats counts, reading times and dates for display, and counts the characters and words of a
 * text. count() works at once on a short text and on a pool thread for a long one; a serial kept
 * as a property on the receiver lets it drop results that a later call has overtaken.
 */
#include "browser/wm_count_text.h"
#include "platform/wm_dispatch.h"

#include "format/wm_statistics.h"
#include "platform/wm_localized.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>
#include <QVariant>

#include <cmath>

namespace wm_CountText {

QString number(quint64 n)
{
    return QLocale().toString(n);
}

void count(QObject *receiver, const QString &text, std::function<void(quint64 chars, quint64 words)> done)
{
    // Every call for receiver takes the next serial; a count comes back
    // only while its serial is still the newest.
    static const char *const kSerial = "wm_count_serial";
    // An unset property reads as 0, so the first serial is 1. Short texts take one too, so they
    // also cancel a long count still running.
    const qulonglong serial = receiver->property(kSerial).toULongLong() + 1;
    receiver->setProperty(kSerial, serial);
    if (text.size() < kCountOnWorkerFrom) {
        quint64 chars = 0, words = 0;
        wm_Statistics::statistics(text, 0, 0, chars, words);
        done(chars, words);
        return;
    }
    QPointer<QObject> guard(receiver);
    wm_Dispatch::work_pool()->start([guard, text, serial, done = std::move(done)] {
        quint64 chars = 0, words = 0;
        wm_Statistics::statistics(text, 0, 0, chars, words);
        // Back through the application object, which outlives every view:
        // the guard is read on the GUI thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, serial, done, chars, words] {
                // Compared again on delivery, because another call may have come while the worker
                // was counting.
                if (guard && guard->property(kSerial).toULongLong() == serial)
                    done(chars, words);
            },
            Qt::QueuedConnection);
    });
}

QString caption(quint64 n, const QString &one_key, const QString &many_key)
{
    // Zero takes the plural caption.
    return wm_localized(n == 1 ? one_key : many_key);
}

QString words_caption(quint64 words)
{
    return caption(words, QStringLiteral("statistics_1_word"), QStringLiteral("statistics_words"));
}

QString chars_caption(quint64 chars)
{
    return caption(chars, QStringLiteral("statistics_1_char"), QStringLiteral("statistics_chars"));
}

QString words_with_caption(quint64 words)
{
    return QStringLiteral("%1 %2").arg(number(words), words_caption(words));
}

QString reading_time(quint64 words, qint64 speed)
{
    // Also keeps the division below from meeting a zero speed.
    if (speed <= 0)
        speed = 284;
    // std::llround rounds halves away from zero.
    const qint64 seconds = std::llround(double(words) / (double(speed) / 60.0));
    // At speed 284, 20000 words take 4225 seconds: 1 hour, 10 minutes and 25 seconds, shown as
    // "1:10:25".
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds - hours * 3600) / 60;
    const qint64 secs = seconds - hours * 3600 - minutes * 60;
    const QString h = hours > 0 ? QStringLiteral("%1:").arg(hours) : QString();
    return QStringLiteral("%1%2:%3").arg(h).arg(minutes, 2, 10, QLatin1Char('0')).arg(secs, 2, 10, QLatin1Char('0'));
}

double pacing_factor(quint64 words)
{
    // The limits belong to the upper step: 5999 words give 1, 6000 give 2.
    if (words < 6000)
        return 1;
    if (words < 12000)
        return 2;
    if (words < 18000)
        return 3;
    return 4;
}

QString date_text(const QDateTime &date)
{
    return date_text(date, wm_localized(QStringLiteral("lang")));
}

QString date_text(const QDateTime &date, const QString &lang)
{
    if (!date.isValid())
        return QString();
    const QDateTime local = date.toLocalTime();
    if (lang == QStringLiteral("zh"))
        return local.toString(QStringLiteral("yyyy年M月d日 HH:mm"));
    // Qt's patterns have no 0-11 hour: the hour and the day half are put
    // together by hand.
    const QLocale locale;
    // Hour 15 becomes 3 with the afternoon text; midnight becomes 0 with the morning one.
    const int hour = local.time().hour();
    const QString half = hour < 12 ? locale.amText() : locale.pmText();
    return QStringLiteral("%1 %2:%3 %4")
        .arg(locale.toString(local.date(), QStringLiteral("MMM d, yyyy")))
        .arg(hour % 12)
        .arg(local.time().minute(), 2, 10, QLatin1Char('0'))
        .arg(half);
}

} // namespace wm_CountText
