#pragma once

#include "platform/wm_attributed_string.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class wm_Sheet;

// Sheets are shared between the store's loaders (which build them on whatever
// thread asks), the sheets list, the editor and background exporters, none of
// which outlives the others in a fixed order; so every holder keeps a
// std::shared_ptr and the object is never given a QObject parent. Code that
// needs a non-owning handle for a signal connection takes a QPointer. Build
// sheets through init_with_guid: its deleter destroys the object on the GUI
// thread even when the last holder lets go on a background queue.
using wm_SheetPtr = std::shared_ptr<wm_Sheet>;
using wm_SheetList = QList<wm_SheetPtr>;

// One document of the library as its row in the sheets table describes it.
// A QObject so that edit timers and notifications can live on it; whatever
// thread builds it, it is handed to the GUI thread at once, where those run.
class wm_Sheet : public QObject
{
    Q_OBJECT

  public:
    wm_Sheet(const QString &guid, const QString &group, const QString &original_group, qint64 rank,
             qint64 original_rank, qint64 pos, const QDateTime &update_time, const QDateTime &create_time,
             double scroll_pos, qint64 version, bool used_ai, bool fav, bool pin);
    ~wm_Sheet() override;

    static wm_SheetPtr init_with_guid(const QString &guid, const QString &group,
                                      const QString &original_group, qint64 rank, qint64 original_rank,
                                      qint64 pos, const QDateTime &update_time, const QDateTime &create_time,
                                      double scroll_pos, qint64 version, bool used_ai, bool fav, bool pin);

    const QString &guid() const { return m_guid; }
    void set_guid(const QString &guid) { m_guid = guid; }
    const QString &group() const { return m_group; }
    void set_group(const QString &group) { m_group = group; }
    const QString &original_group() const { return m_original_group; }
    void set_original_group(const QString &group) { m_original_group = group; }
    qint64 rank() const { return m_rank; }
    void set_rank(qint64 rank) { m_rank = rank; }
    qint64 original_rank() const { return m_original_rank; }
    void set_original_rank(qint64 rank) { m_original_rank = rank; }
    qint64 pos() const { return m_pos; }
    void set_pos(qint64 pos) { m_pos = pos; }
    double scroll_pos() const { return m_scroll_pos; }
    void set_scroll_pos(double pos) { m_scroll_pos = pos; }
    const QDateTime &create_time() const { return m_create_time; }
    void set_create_time(const QDateTime &t) { m_create_time = t; }
    const QDateTime &update_time() const { return m_update_time; }
    void set_update_time(const QDateTime &t) { m_update_time = t; }
    qint64 version() const { return m_version; }
    void set_version(qint64 version) { m_version = version; }
    bool used_ai() const { return m_used_ai; }
    bool fav() const { return m_fav; }
    bool pin() const { return m_pin; }

    // YES while the content is present locally; NO while newer content still
    // has to be downloaded.
    bool content_ready() const { return m_content_ready; }
    void set_content_ready(bool ready) { m_content_ready = ready; }

    // Null until a content is set.
    const QString &content() const { return m_content; }
    // Stores the text, recomputes empty and drops the cached list summary.
    void set_content(const QString &content);
    bool empty() const { return m_empty; }
    void set_empty(bool empty) { m_empty = empty; }

    // The list summary cached from the content; none until first generated.
    const std::optional<wm_AttributedString> &abstract() const { return m_abstract; }
    quint64 abstract_max_loc() const { return m_abstract_max_loc; }

  protected:
    QString m_guid;
    QString m_group;
    QString m_original_group;
    qint64 m_rank = 0;
    qint64 m_original_rank = 0;
    qint64 m_pos = 0;
    QDateTime m_update_time;
    QDateTime m_create_time;
    double m_scroll_pos = 0;
    qint64 m_version = 0;
    bool m_used_ai = false;
    bool m_fav = false;
    bool m_pin = false;
    bool m_content_ready = false;
    bool m_empty = true;
    QString m_content;
    std::optional<wm_AttributedString> m_abstract;
    quint64 m_abstract_max_loc = 0;
};
