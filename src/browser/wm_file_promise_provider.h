#pragma once

#include <QMimeData>
#include <QStringList>
#include <QUrl>

#include <functional>

// What a library drag carries: one "group:<guid>" or "sheet:<guid>" line per
// dragged object, in drag order, under "org.lumra.groupsheet" (library
// targets read only this), and, for other programs, file URLs: a dragged
// group is written as a folder of its sheets' archive files, a sheet as its
// archive file, into a fresh temporary folder, the first time a target asks
// for the URLs.
class wm_FilePromiseProvider : public QMimeData
{
    Q_OBJECT
public:
    static const QString kGroupSheetType; // "org.lumra.groupsheet"

    struct Item
    {
        QString type; // "group" or "sheet"
        QString guid;
    };

    explicit wm_FilePromiseProvider(const QList<Item> &items);

    const QList<Item> &items() const { return m_items; }
    // The "org.lumra.groupsheet" text: "%1:%2" of type and guid per line.
    QString groupsheet_text() const;

    QStringList formats() const override;
    bool hasFormat(const QString &mimetype) const override;

    // Writes one promised object into directory; answers the written path
    // (empty on failure) and sets error to what could not be written (also
    // beside a path: a folder with some sheets missing). Installed by the
    // views that start drags; the default writes nothing.
    using Writer = std::function<QString(const Item &, const QString &directory, QString *error)>;
    static void set_writer(Writer writer);
    // Told once per drag of the objects that could not be written.
    using FailureReporter = std::function<void(const QStringList &failures)>;
    static void set_failure_reporter(FailureReporter reporter);

    // The written files' URLs (written on the first call).
    QList<QUrl> promised_urls() const;
    bool written() const { return m_written; }

    // Reads the lines of a library drag: (type, guid) per item; empty when
    // the data is no library drag.
    static QList<QPair<QString, QString>> read_items(const QMimeData *mime);
    static bool is_library_drag(const QMimeData *mime);

protected:
    QVariant retrieveData(const QString &mimetype, QMetaType preferredType) const override;

private:
    QList<Item> m_items;
    mutable QList<QUrl> m_urls;
    mutable bool m_written = false;
};
