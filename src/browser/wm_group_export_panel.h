#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

// The panel of a group export: where to (a folder, typed or chosen with the
// desktop's folder chooser; it starts in the folder given), and, below, the
// export's options as an accessory view (the scope and merge rows) when the
// export has any. Window-modal on its parent; Return exports, Escape cancels.
// Export makes a missing folder first; a folder that cannot be made or
// written to, or a path that names no folder, is refused with a message and
// the panel stays open.
class wm_GroupExportPanel : public QDialog
{
    Q_OBJECT
public:
    explicit wm_GroupExportPanel(QWidget *parent = nullptr);

    // The path as it stands in the field.
    QString directory() const;
    void set_directory(const QString &path);
    QLineEdit *path_field() const { return m_path; }
    // The folder a typed path names ("~" is the home folder), made when it
    // is missing; empty when it cannot be exported to, with the reason in
    // failure.
    static QString prepare_directory(const QString &typed, QString *failure);
    // Export: the folder prepared and handed on, or the reason shown.
    void try_export();
    // The options shown below the folder (null: none); the panel takes it.
    void set_accessory_view(QWidget *view);
    QWidget *accessory_view() const { return m_accessory; }
    // Opens the folder chooser (as the "..." button does), in the folder the
    // field names or the nearest one above it that exists.
    void choose_directory();
    QString chooser_start_folder() const;

    QPushButton *export_button() const { return m_export; }
    QPushButton *choose_button() const { return m_choose; }

Q_SIGNALS:
    // The user confirmed with a folder.
    void export_to(const QString &directory);

private:
    void place();

    QLabel *m_message;
    QLineEdit *m_path;
    QPushButton *m_choose;
    QPushButton *m_export;
    QPushButton *m_cancel;
    QPointer<QWidget> m_accessory;
};
