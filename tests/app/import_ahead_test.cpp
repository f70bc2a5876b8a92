// Files handed over at start are converted while the window is made, and the
// import takes those conversions: each file is converted once (a conversion
// stores the file's images), and a file changed since it was read ahead is
// converted again, as it is at the import.
#include "app/wm_import_ahead.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace {

void write_file(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(bytes.size(), out.write(bytes));
}

QByteArray read_file(const QString &path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// Waits (without the event loop: the conversions run on pool threads) until
// pred holds; a bound far beyond a loaded machine's pace.
bool wait_for(const std::function<bool()> &pred)
{
    QDeadlineTimer deadline(60000);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QThread::yieldCurrentThread();
    }
    return true;
}

// A conversion that says which files it read, and holds back while held.
struct Converter
{
    std::mutex lock;
    QStringList converted;
    std::atomic<int> started{0};
    std::shared_future<void> release;

    wm_ImportAhead::Convert convert()
    {
        return [this](const QString &path) {
            ++started;
            if (release.valid())
                release.wait();
            wm_ImportAhead::Converted c;
            c.texts << QString::fromUtf8(read_file(path));
            std::lock_guard<std::mutex> hold(lock);
            converted << path;
            return c;
        };
    }
    QStringList done()
    {
        std::lock_guard<std::mutex> hold(lock);
        return converted;
    }
};

} // namespace

TEST(ImportAhead, EachFileIsConvertedOnceAndAsItIsAtTheImport)
{
    QTemporaryDir dir;
    const QString first = dir.filePath("first.md"), second = dir.filePath("second.txt");
    const struct
    {
        const char *name;
        // Between the start and the take of the first file.
        std::function<void()> meanwhile;
        // The first file's text the take answers (none: the import converts it).
        std::optional<QString> taken;
    } cases[] = {
        {"unchanged", [] {}, QStringLiteral("walk one")},
        {"changed since it was read", [&] { write_file(first, "walk one, and then the hill"); },
         std::nullopt},
        {"gone since it was read", [&] { QFile::remove(first); }, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(first, "walk one");
        write_file(second, "walk two");
        Converter converter;
        wm_ImportAhead::start({first, second}, converter.convert());
        ASSERT_TRUE(wait_for([&] { return converter.done().size() == 2; }));
        c.meanwhile();
        const std::optional<wm_ImportAhead::Converted> got = wm_ImportAhead::take(first);
        ASSERT_EQ(c.taken.has_value(), got.has_value());
        if (c.taken)
            EXPECT_EQ(QStringList{*c.taken}, got->texts);
        // Taken once: a later import of the file converts it afresh.
        EXPECT_FALSE(wm_ImportAhead::take(first).has_value());
        const std::optional<wm_ImportAhead::Converted> other = wm_ImportAhead::take(second);
        ASSERT_TRUE(other.has_value());
        EXPECT_EQ(QStringList{QStringLiteral("walk two")}, other->texts);
        EXPECT_EQ(2, converter.done().size()) << converter.done().join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_FALSE(wm_ImportAhead::take(dir.filePath("never-handed-over.md")).has_value());
}

// An import that comes to a file whose conversion has not started converts
// it itself, and the conversion ahead then leaves it alone: converted twice,
// its images were stored twice. One under way is waited for.
TEST(ImportAhead, TheImportWaitsForAConversionUnderWayAndTakesOverOneNotStarted)
{
    QTemporaryDir dir;
    const QString first = dir.filePath("first.md"), second = dir.filePath("second.md");
    write_file(first, "under way");
    write_file(second, "not started");
    Converter converter;
    std::promise<void> release;
    converter.release = release.get_future().share();
    wm_ImportAhead::start({first, second}, converter.convert());
    ASSERT_TRUE(wait_for([&] { return converter.started == 1; }));

    EXPECT_FALSE(wm_ImportAhead::take(second).has_value()) << "the import converts it itself";
    std::optional<wm_ImportAhead::Converted> first_taken;
    std::atomic<bool> first_back{false};
    std::thread import([&] {
        first_taken = wm_ImportAhead::take(first);
        first_back = true;
    });
    EXPECT_FALSE(first_back.load()) << "answered before its conversion ended";
    release.set_value();
    import.join();
    // The conversions ahead have ended.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
    ASSERT_TRUE(first_taken.has_value());
    EXPECT_EQ(QStringList{QStringLiteral("under way")}, first_taken->texts);
    // The second was passed over.
    EXPECT_EQ(first.toStdString(), converter.done().join(QLatin1Char(',')).toStdString());
    EXPECT_EQ(1, converter.started.load());
}
