// Files a user exports are the user's: they take the mode the umask gives a
// new file, as any program's output does. The library's attachments are
// private (0600), and a picture copied out of them beside a Markdown export
// once kept that mode while the Markdown beside it was 0644.
#include "export/wm_exporter.h"
#include "library/wm_lumra_file.h"
#include "store/wm_db_sheets.h"
#include "store/wm_options.h"

#include "export_fixture.h"
#include "lumra_test.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <string>

namespace {

int mode_of(const QString &file)
{
    struct stat st;
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Every regular file under folder with its mode: "a.md 644, b.png 644".
std::string modes_under(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        out << QStringLiteral("%1 %2").arg(QDir(folder).relativeFilePath(file)).arg(mode_of(file), 0, 8);
    }
    out.sort();
    return out.join(QStringLiteral(", ")).toStdString();
}

class UserModes : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { export_test::library(); }
    // A umask the test knows, whatever the machine's; put back after.
    void SetUp() override { m_old_umask = ::umask(022); }
    void TearDown() override { ::umask(m_old_umask); }

    bool export_via_facade(const QString &sheet, const QString &format, const QString &path)
    {
        bool done = false, ok = false;
        wm_Exporter::shared_exporter()->export_content(sheet, format, path, [&](bool succ, const QString &) {
            ok = succ;
            done = true;
        });
        EXPECT_TRUE(lumra_test::wait_until([&] { return done; }, 120000)) << format.toStdString();
        return ok;
    }

    QTemporaryDir tmp;
    mode_t m_old_umask = 022;
};

} // namespace

TEST_F(UserModes, EveryExportAndThePicturesBesideItTakeTheUmasksMode)
{
    const QString key = export_test::add_image(tmp.path(), Qt::red, 8, 8, QStringLiteral("photo.png"));
    const QString sheet = QStringLiteral("# Trip\nA picture ![img:%1?photo.png?8x8?small]").arg(key);
    for (const char *format : {"md", "txt", "docx", "pdf"}) {
        SCOPED_TRACE(format);
        const QString dir = tmp.filePath(QStringLiteral("out_") + QLatin1String(format));
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString file = dir + QStringLiteral("/trip.") + QLatin1String(format);
        ASSERT_TRUE(export_via_facade(sheet, QString::fromLatin1(format), file));
        const std::string want = QLatin1String(format) == QLatin1String("md")
                                     ? "photo.png 644, trip.md 644"
                                     : QStringLiteral("trip.%1 644").arg(QLatin1String(format)).toStdString();
        EXPECT_EQ(want, modes_under(dir));
    }

    // The archives of the library's own format, one or several at a time.
    const QString guid = wm_DBSheets::shared_db()->new_sheet_with_group("0", false, 0, "", sheet, false);
    const QString one = tmp.filePath(QStringLiteral("one"));
    ASSERT_TRUE(QDir().mkpath(one));
    EXPECT_EQ(QString(), wm_LumraFile::export_single_sheet_over(guid, one + QStringLiteral("/trip.lumra")));
    ASSERT_TRUE(wm_LumraFile::export_sheets({guid}, one, nullptr));
    EXPECT_EQ("Trip.lumra 644, trip.lumra 644", modes_under(one));
}
