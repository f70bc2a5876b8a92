#pragma once

#include "library/wm_external_sheet.h"
#include "library/wm_lumra_file.h"
#include "library/wm_sheets.h"
#include "store/wm_db_external_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>
#include <future>
#include <thread>

namespace lumra_test {

// Holds every unpacking of an external sheet at its start until opened (and
// always when it goes, so a failing test leaves no worker waiting), noting
// how many began and on which thread. One that begins on the GUI thread is
// let through at once: holding it there would only hang the test.
class UnpackGate
{
  public:
    UnpackGate()
    {
        wm_ExternalSheet::set_unpack_hook([this, opened = m_open.get_future().share()] {
            m_thread = std::this_thread::get_id();
            ++m_started;
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                opened.wait();
        });
    }
    ~UnpackGate()
    {
        open();
        wm_ExternalSheet::set_unpack_hook(nullptr);
    }
    UnpackGate(const UnpackGate &) = delete;
    UnpackGate &operator=(const UnpackGate &) = delete;

    void open()
    {
        if (!m_opened.exchange(true))
            m_open.set_value();
    }
    int started() const { return m_started.load(); }
    // The thread the last unpacking began on.
    std::thread::id thread() const { return m_thread.load(); }

  private:
    std::promise<void> m_open;
    std::atomic<bool> m_opened{false};
    std::atomic<int> m_started{0};
    std::atomic<std::thread::id> m_thread{};
};

// "<parent>/notes/", made and registered as an external folder.
inline QString make_external_folder(const QString &parent)
{
    const QString folder = parent + QStringLiteral("/notes/");
    QDir().mkpath(folder);
    wm_DBExternalFolders::shared_db()->new_external_folder(folder, true, false, true, {});
    return folder;
}

// The sheets of an external folder as its list reads them.
inline wm_SheetList list_external_folder(const QString &folder)
{
    qint64 sort_type = 0;
    QString cur;
    return wm_Sheets::load_external_sheets(folder, {}, &sort_type, &cur);
}

// Writes an archive of a few kilobytes at file whose text is text followed
// by a picture flag and whose picture (bytes of zeros, which pack tightly)
// unpacks to picture_bytes; work is a scratch folder, removed after.
inline bool make_large_archive(const QString &file, const QString &text, qint64 picture_bytes,
                               const QString &work)
{
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef.png");
    const QString content = text + QStringLiteral(" ![img:") + key + QStringLiteral("]");
    if (!wm_LumraFile::create_sheet_file(content, file) ||
        !wm_LumraFile::extract_sheet_from(file, work).success)
        return false;
    QFile picture(work + QStringLiteral("/media/") + key);
    const bool made = picture.open(QIODevice::WriteOnly) && picture.resize(picture_bytes);
    picture.close();
    const bool packed = made && wm_LumraFile::pack_sheet(work, content, file);
    QDir(work).removeRecursively();
    return packed;
}

} // namespace lumra_test
