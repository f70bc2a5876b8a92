#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

// The panel of a group export: where to (a folder, chosen with the
// desktop's folder chooser; it starts in the folder given), and, below, the
// export's options as an accessory view (the scope and merge rows) when the
// export has any. Window-modal on its parent; Return exports, Escape cancels.
class wm_GroupExportPanel : public QDialog
{
    Q_OBJECT
public:
    explicit wm_GroupExportPanel(QWidget *parent = nullptr);

    QString directory() const;
    void set_directory(const QString &path);
    // The options shown below the folder (null: none); the panel takes it.
    void set_accessory_view(QWidget *view);
    QWidget *accessory_view() const { return m_accessory; }
    // Opens the folder chooser (as the "..." button does).
    void choose_directory();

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
