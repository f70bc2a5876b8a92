#pragma once

#include <QMimeData>

#include <optional>

// What a copy or a drag of sheet text offers: the sheet Markdown under
// Lumra's own type, and HTML and plain text made from it for other
// programs. The Markdown is taken when the copy is made; the HTML and the
// plain text are made from it only when someone reads them (a paste into
// another program, a drop), once each. Copying a long sheet so costs only
// its Markdown: most copies are pasted back into Lumra, which reads its own
// type and never the others.
class wm_SelectionMimeData : public QMimeData
{
public:
    wm_SelectionMimeData(const QString &own_type, const QString &markdown);

    QStringList formats() const override;
    bool hasFormat(const QString &mimetype) const override;

protected:
    QVariant retrieveData(const QString &mimetype, QMetaType type) const override;

private:
    QString m_own_type;
    QString m_markdown;
    mutable std::optional<QString> m_html, m_text;
};
