/*
 * Drives wm_Attachments through the life of an image: adding, scaling, download and upload states,
 * previews, external files and deletion. The fixture builds one store over a temporary library and
 * gives it settings through callbacks that read the fixture's own fields, so a test steers the
 * store by changing a field. Results are checked in three places: the returned keys and paths, the
 * files on disk, and the attachments table. Refusals and state changes are also followed through
 * notifications, which the tests wait for before they compare anything.
 */
#include "library/wm_attachments.h"
#include "lumra_test.h"
#include "platform/wm_notification_center.h"
#include "store/wm_db_core.h"
#include "store/wm_image_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Keeps whatever status and preview the store sets, so a test can read them back. Its size tag is
// fixed at "medium", which decides the size of preview it is handed.
class FakeImageObject : public wm_CachedImageObject
{
  public:
    explicit FakeImageObject(const QString &key, qint64 status) : m_key(key), m_status(status) {}
    QString image_key() const override { return m_key; }
    QString size_tag() const override { return QStringLiteral("medium"); }
    QString force_size_tag() const override { return QString(); }
    qint64 status() const override { return m_status; }
    void set_status(qint64 status) override { m_status = status; }
    void set_preview_image(const QImage &image) override { preview = image; }
    // Public, unlike the status, because the interface's setter has no matching getter here.
    QImage preview;

  private:
    QString m_key;
    qint64 m_status;
};

// The valid form: 32 lowercase hex digits, a dot and an extension. The first four digits also name
// the folders, so this file lies under 0/1/2/3/.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef.png");

// Each test gets a new fixture, and so a fresh store and default answers from the callbacks.
class AttachmentsTest : public ::testing::Test
{
  protected:
    AttachmentsTest()
    {
        // The callbacks capture this and read the fields when called, not when the store is built.
        // That is why a test may set add_image_type or space after construction and have it take
        // effect.
        wm_AttachmentsEnv env;
        env.show_image_size = [] { return QStringLiteral("small"); };
        env.add_image_type = [this] { return add_image_type; };
        env.set_add_image_type = [this](qint64 t) { add_image_type = t; };
        env.space = [this] { return space; };
        env.used_space = [this] { return used_space; };
        // Keeps the question's text for the test and always ticks "apply to all", so whichever
        // answer is given also becomes the stored setting.
        env.ask_compress = [this](QWidget *, const QString &message, bool *apply_all) {
            asked = message;
            *apply_all = true;
            return answer_compress;
        };
        store = std::make_unique<wm_Attachments>(lib.lumra_folder(), tmp.path() + QLatin1Char('/'), env);
    }

    // A w x h image file at tmp/name (PNG unless the name says ".jpg").
    QString image_file(const QString &name, int w, int h)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor(40, 120, 200));
        const QString path = tmp.path() + QLatin1Char('/') + name;
        // The format comes from this argument, not from the file name, so "odd.xyz" holds PNG data
        // under a foreign extension.
        EXPECT_TRUE(
            wm_ImageUtils::write_image(img, path, name.endsWith(QStringLiteral(".jpg")) ? "jpg" : "png", -1));
        return path;
    }

    // Places an image file directly under key, as a finished download would.
    void put_attachment(const QString &key, int w, int h)
    {
        const QString src = image_file(QStringLiteral("src_") + key, w, h);
        // ASSERT_TRUE needs a function returning void, hence no result here. A failure leaves just
        // this helper; the calling test runs on.
        ASSERT_TRUE(store->downloaded_file(key, src));
    }

    // Column 0 is need_sync and column 1 the original file name, both compared as strings. A key
    // without a row gives no rows, so callers that have not checked the size use value(), which
    // tolerates that.
    wm_Rows row_of(const QString &key)
    {
        return wm_DBCore::shared_db()->query_sql(
            QStringLiteral("SELECT need_sync, original_filename FROM attachments WHERE key = ?"), {key});
    }

    // Order matters: members are destroyed in reverse, so the store goes first, while the folders
    // and the fields its callbacks read still exist.
    lumra_test::TempLibrary lib;
    QTemporaryDir tmp;
    // 1 compresses large images, 0 asks first and -1 keeps them as added. The store writes it back
    // through set_add_image_type.
    qint64 add_image_type = 1;
    // With both at zero, images are still accepted, so zero space does not count as a full
    // account.
    quint64 space = 0, used_space = 0;
    bool answer_compress = true;
    QString asked;
    std::unique_ptr<wm_Attachments> store;
};

} // namespace

TEST(AttachmentKeyTest, OnlyKeysOfTheProgramsOwnForm)
{
    // The refused keys each break one rule: capital letters, 31 digits, no extension, an empty
    // one, a slash in it, folders in front. The newline case matters because a "$" in a regular
    // expression also matches just before a final line break.
    const std::pair<QString, bool> cases[] = {
        {kKey, true},
        {QStringLiteral("0123456789abcdef0123456789abcdef.jpeg"), true},
        {QStringLiteral("0123456789ABCDEF0123456789abcdef.png"), false},
        {QStringLiteral("0123456789abcdef0123456789abcde.png"), false},
        {QStringLiteral("0123456789abcdef0123456789abcdef"), false},
        {QStringLiteral("0123456789abcdef0123456789abcdef."), false},
        {QStringLiteral("0123456789abcdef0123456789abcdef.p/g"), false},
        {QStringLiteral("../../0123456789abcdef0123456789abcdef.png"), false},
        {QStringLiteral("0123456789abcdef0123456789abcdef.png\n"), false},
        {QString(), false},
    };
    for (const auto &[key, valid] : cases)
        EXPECT_EQ(valid, wm_Attachments::is_valid_key(key)) << key.toStdString();
}

TEST_F(AttachmentsTest, AddImageSizesAndFormats)
{
    struct Case
    {
        QString name;
        int w, h;
        bool force_original;
        const char *ext;
        qint64 out_w, out_h;
    };
    // An image must fit 2160 wide and 4320 high. 4000 x 3000 is scaled by 0.54 to 2160 x 1620, and
    // 1000 x 8000 by the same factor to 540 x 4320. Scaled images become JPEG. One exactly at the
    // limit, or forced to stay original, keeps its format and size.
    const Case cases[] = {
        {QStringLiteral("wide.png"), 4000, 3000, false, ".jpg", 2160, 1620},
        {QStringLiteral("strip.png"), 1000, 8000, false, ".jpg", 540, 4320},
        {QStringLiteral("square.png"), 2160, 2160, false, ".png", 2160, 2160},
        {QStringLiteral("forced.png"), 3000, 100, true, ".png", 3000, 100},
        {QStringLiteral("odd.xyz"), 30, 20, false, ".png", 30, 20}, // converted to PNG first
    };
    for (const Case &c : cases) {
        // Start at -1, which no image has, so a size the store failed to report cannot pass.
        qint64 w = -1, h = -1;
        QString name;
        const QString key =
            store->add_image(image_file(c.name, c.w, c.h), nullptr, c.force_original, &w, &h, &name);
        ASSERT_FALSE(key.isNull()) << c.name.toStdString();
        EXPECT_TRUE(wm_Attachments::is_valid_key(key)) << key.toStdString();
        EXPECT_TRUE(key.endsWith(QLatin1String(c.ext))) << key.toStdString();
        EXPECT_EQ(c.out_w, w);
        EXPECT_EQ(c.out_h, h);
        const QString file = store->get_attachment_file(key, false);
        // One folder level for each of the key's first four characters, then the whole key as file
        // name.
        EXPECT_EQ(store->root_path() + key.left(1) + QLatin1Char('/') + key.mid(1, 1) + QLatin1Char('/') +
                      key.mid(2, 1) + QLatin1Char('/') + key.mid(3, 1) + QLatin1Char('/') + key,
                  file);
        EXPECT_EQ(QSize(int(c.out_w), int(c.out_h)), wm_ImageUtils::get_imagefile_size(file));
        qint64 progress = -1;
        // A new image counts as uploading at once, with progress 0, before any transfer has
        // reported.
        EXPECT_TRUE(store->is_uploading(key, &progress));
        EXPECT_EQ(0, progress);
        const wm_Rows row = row_of(key);
        ASSERT_EQ(1, row.size());
        EXPECT_EQ(QStringLiteral("2"), row[0][0]);
        EXPECT_EQ(name, row[0][1]);
    }
}

TEST_F(AttachmentsTest, AddImageRefusals)
{
    // Declared before the observer's owner, so the list outlives it; the callback holds a
    // reference to it.
    QStringList posted;
    QObject owner;
    for (const QString &n : {WM_ATTACHMENT_TOO_BIG, WM_SPACE_FULL})
        wm_NotificationCenter::shared_center()->add_observer(
            &owner, n, [&posted](const wm_Notification &note) { posted << note.name; });

    // One byte over 20 MiB, kept as added: refused as too big.
    add_image_type = -1;
    // A 10 x 10 picture padded with zero bytes to 20971521, one more than 20 * 1024 * 1024. Its
    // pixels are far below the limits, so its bytes alone cause the refusal. The inner block
    // closes the file, which puts the padding on disk before the store reads it.
    const QString big = image_file(QStringLiteral("big.png"), 10, 10);
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(20971521 - int(f.size()), '\0'));
    }
    EXPECT_TRUE(store->add_image(big, nullptr, false, nullptr, nullptr, nullptr).isNull());

    // More space used than the account has: no free space, not a wrapped-around plenty.
    add_image_type = 1;
    // Subtracted as unsigned numbers, 1000 - 5000 would give 18446744073709547616 free bytes, and
    // the small image below would be accepted.
    space = 1000;
    used_space = 5000;
    EXPECT_TRUE(store
                    ->add_image(image_file(QStringLiteral("a.png"), 10, 10), nullptr, false, nullptr, nullptr,
                                nullptr)
                    .isNull());
    bool space_full = false;
    // The file is over the size limit and the account is full as well. The size is what gets
    // reported, so space_full stays false.
    EXPECT_FALSE(store->check_filesize(big, &space_full));
    EXPECT_FALSE(space_full);

    // Exactly one notification for each refused add_image, in the order of the calls;
    // check_filesize adds none.
    EXPECT_TRUE(lumra_test::wait_until([&] { return posted.size() == 2; }));
    EXPECT_EQ((QStringList{WM_ATTACHMENT_TOO_BIG, WM_SPACE_FULL}), posted);

    // Not an image at all.
    QFile junk(tmp.path() + QStringLiteral("/junk.txt"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("text");
    junk.close();
    EXPECT_TRUE(store->add_image(junk.fileName(), nullptr, false, nullptr, nullptr, nullptr).isNull());
    EXPECT_TRUE(wm_Attachments::pre_check_src_image_type(junk.fileName()).isNull());
}

TEST_F(AttachmentsTest, AskBeforeCompressing)
{
    add_image_type = 0;
    answer_compress = false;
    QWidget window;
    qint64 w = 0, h = 0;
    const QString key = store->add_image(image_file(QStringLiteral("[big].png"), 3000, 3000), &window, false,
                                         &w, &h, nullptr);
    EXPECT_TRUE(key.endsWith(QStringLiteral(".png")));
    // Compressing would have given 2160, so 3000 shows that the answer "no" was followed.
    EXPECT_EQ(3000, w);
    EXPECT_TRUE(asked.contains(QStringLiteral("[big].png"))) << asked.toStdString();
    // The message is a template; a "%@" left in it would mean the file name was never put in.
    EXPECT_FALSE(asked.contains(QStringLiteral("%@")));
    EXPECT_EQ(-1, add_image_type); // "apply to all" remembered the choice
    // Square brackets become round ones in the stored name, while the question above still shows
    // the name as it was.
    EXPECT_EQ(QStringLiteral("(big).png"), row_of(key).value(0).value(1));
}

TEST_F(AttachmentsTest, Previews)
{
    struct Case
    {
        int w, h;
        QString size;
        QSize want;
    };
    // "medium" fits the image into 540 x 540: 600 x 2000 is scaled by 0.27 to 162 x 540. A very
    // long strip is the exception: 200 x 8000 would end up 13 wide, so it stops at 100 x 4000.
    // Smaller images are not enlarged, as 150 x 90 shows, and fractions are dropped: 300 x 200
    // gives 133 high, not 133.33.
    const Case cases[] = {
        {600, 2000, QStringLiteral("medium"), QSize(162, 540)},
        {600, 2000, QStringLiteral("large"), QSize(600, 2000)},
        {3000, 200, QStringLiteral("medium"), QSize(540, 36)},
        {200, 8000, QStringLiteral("medium"), QSize(100, 4000)},
        // The whole picture, not a centred square cut of it.
        {300, 200, QStringLiteral("small"), QSize(200, 133)},
        {120, 400, QStringLiteral("small"), QSize(60, 200)},
        {150, 90, QStringLiteral("small"), QSize(150, 90)},
        {3000, 2000, QStringLiteral("2k"), QSize(2160, 1440)},
        {1000, 3000, QStringLiteral("tag"), QSize(360, 1080)},
    };
    int i = 0;
    for (const Case &c : cases) {
        // The counter as 32 hex digits padded with zeros makes a valid key for each case, so no
        // case finds another's preview.
        const QString key = QStringLiteral("%1").arg(i++, 32, 16, QLatin1Char('0')) + QStringLiteral(".png");
        put_attachment(key, c.w, c.h);
        const QString preview = store->get_preview_file(key, c.size);
        ASSERT_FALSE(preview.isNull()) << key.toStdString();
        EXPECT_EQ(store->preview_path(key, c.size, false), preview);
        // Previews are JPEG even though these keys end in ".png".
        EXPECT_EQ(QStringLiteral("jpg"), wm_ImageUtils::get_image_type(preview));
        EXPECT_EQ(c.want, wm_ImageUtils::get_imagefile_size(preview)) << c.size.toStdString();
    }

    // A JPEG within the limit is copied unchanged.
    const QString jpg_key = QStringLiteral("f0000000000000000000000000000000.jpg");
    const QString jpg = image_file(QStringLiteral("photo.jpg"), 600, 400);
    ASSERT_TRUE(store->downloaded_file(jpg_key, jpg));
    QFile a(jpg), b(store->get_preview_file(jpg_key, QStringLiteral("large")));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());

    // A size name from sheet text never leaves the previews tree.
    const QString odd = store->get_preview_file(jpg_key, QStringLiteral("../../x"));
    EXPECT_TRUE(odd.startsWith(store->cache_path())) << odd.toStdString();

    // A stored file that is no image has no preview; an unknown key has none either.
    const QString bad_key = QStringLiteral("e0000000000000000000000000000000.png");
    // Written straight to its place in the store, so the folders that downloaded_file would
    // otherwise need must be made by hand.
    const QString bad = store->attachment_path(bad_key);
    QDir().mkpath(QFileInfo(bad).path());
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image");
    f.close();
    // "#" says that the file is there but cannot be shown; a null string, as below, says that
    // there is no file. Callers have to tell the two apart.
    EXPECT_EQ(QStringLiteral("#"), store->get_preview_file(bad_key, QStringLiteral("small")));
    EXPECT_TRUE(
        store->get_preview_file(QStringLiteral("d0000000000000000000000000000000.png"), QString()).isNull());
}

TEST_F(AttachmentsTest, KeysFromTextNeverBecomeOtherPaths)
{
    const QString src = image_file(QStringLiteral("x.png"), 10, 10);
    // "ab" is also too short for the four folder levels, and the null key has no characters at
    // all.
    for (const QString &key : {QStringLiteral("../../../escape.png"), QStringLiteral("/etc/passwd"),
                               QStringLiteral("ab"), QString()}) {
        EXPECT_FALSE(store->downloaded_file(key, src)) << key.toStdString();
        EXPECT_TRUE(store->get_preview_file(key, QStringLiteral("small")).isNull());
        EXPECT_TRUE(store->get_temp_file(key).isNull());
        EXPECT_FALSE(store->add_remote_image(key, QString()));
        // Returns nothing to check; the file tests after the loop show that it did no harm.
        store->delete_file(key);
    }
    EXPECT_TRUE(QFileInfo::exists(src));
    EXPECT_FALSE(QFileInfo::exists(lib.data_home() + QStringLiteral("/escape.png")));
    EXPECT_FALSE(QFileInfo::exists(lib.lumra_folder() + QStringLiteral("escape.png")));
}

TEST_F(AttachmentsTest, TransferStatesReachCachedObjects)
{
    // The store gets the object under the id "c1" but has to find it by its image key when a
    // transfer changes state.
    auto obj = QSharedPointer<FakeImageObject>::create(kKey, WM_ATTACHMENT_WAITING_DOWNLOAD);
    store->cache_text_attachment(QStringLiteral("c1"), obj);
    int refreshes = 0;
    QObject owner;
    wm_NotificationCenter::shared_center()->add_observer(
        &owner, WM_ATTACHMENT_REFRESH, [&](const wm_Notification &n) {
            ++refreshes;
            EXPECT_EQ(obj.get(),
                      n.user_info.value(QStringLiteral("attachment")).value<wm_CachedImageObjectPtr>().get());
        });

    // Makes a row with need_sync 1, a file still to be fetched, and causes no refresh: the count
    // is 1 only after the download.
    EXPECT_TRUE(store->add_remote_image(kKey, QStringLiteral("pic.png")));
    EXPECT_EQ(QStringLiteral("1"), row_of(kKey).value(0).value(0));
    put_attachment(kKey, 800, 600);
    EXPECT_TRUE(lumra_test::wait_until([&] { return refreshes == 1; }));
    EXPECT_EQ(WM_ATTACHMENT_AVAILABLE, obj->status());
    // 800 x 600 scaled by 0.675 to fit 540.
    EXPECT_EQ(QSize(540, 405), obj->preview.size()); // the object's "medium" preview

    store->uploading_file(kKey, 40);
    qint64 progress = 0;
    store->is_uploading(kKey, &progress);
    EXPECT_EQ(40, progress);
    // The store's own progress is readable at once, but the object's status arrives later, so each
    // step waits before the next state is set.
    EXPECT_TRUE(lumra_test::wait_until([&] { return obj->status() == WM_ATTACHMENT_UPLOADING; }));
    store->upload_temp_failed_file(kKey);
    EXPECT_TRUE(lumra_test::wait_until([&] { return obj->status() == WM_ATTACHMENT_UPLOAD_RETRY; }));
    store->disappeared_file(kKey);
    EXPECT_TRUE(lumra_test::wait_until([&] { return obj->status() == WM_ATTACHMENT_FAILED; }));
    EXPECT_TRUE(store->is_disappeared(kKey));
    // One refresh for each of the four changes: downloaded, uploading, retry, failed.
    EXPECT_EQ(4, refreshes);
}

TEST_F(AttachmentsTest, FailedUploadsKeepTheOnlyCopy)
{
    // Both images count as uploading from here on. One then fails alone, the other is stopped by
    // the full account.
    const QString a = store->add_image(image_file(QStringLiteral("a.png"), 20, 20), nullptr, false, nullptr,
                                       nullptr, nullptr);
    const QString b = store->add_image(image_file(QStringLiteral("b.png"), 20, 20), nullptr, false, nullptr,
                                       nullptr, nullptr);
    auto obj = QSharedPointer<FakeImageObject>::create(a, WM_ATTACHMENT_UPLOADING);
    store->cache_text_attachment(QStringLiteral("a"), obj);

    store->upload_failed_file(a);
    EXPECT_FALSE(store->is_uploading(a, nullptr));
    EXPECT_TRUE(store->is_upload_failed(a));
    EXPECT_FALSE(store->get_attachment_file(a, false).isNull());
    EXPECT_TRUE(lumra_test::wait_until([&] { return obj->status() == WM_ATTACHMENT_FAILED; }));

    // Ends the uploads still running but leaves need_sync at 2, so the image can be sent later.
    store->upload_full();
    EXPECT_FALSE(store->is_uploading(b, nullptr));
    EXPECT_FALSE(store->get_attachment_file(b, false).isNull());
    EXPECT_EQ(QStringLiteral("2"), row_of(b).value(0).value(0)); // still waiting for upload

    // Signing out keeps the files that never reached the server.
    put_attachment(kKey, 30, 30);
    ASSERT_FALSE(store->get_preview_file(kKey, QStringLiteral("small")).isNull());
    store->clear();
    EXPECT_FALSE(store->get_attachment_file(a, false).isNull());
    EXPECT_FALSE(store->get_attachment_file(b, false).isNull());
    EXPECT_TRUE(store->get_attachment_file(kKey, false).isNull());
    EXPECT_FALSE(QFileInfo::exists(store->preview_path(kKey, QStringLiteral("small"), false)));

    // An explicit delete removes file and previews.
    ASSERT_FALSE(store->get_preview_file(a, QStringLiteral("small")).isNull());
    store->delete_file(a);
    EXPECT_TRUE(store->get_attachment_file(a, false).isNull());
    EXPECT_FALSE(QFileInfo::exists(store->preview_path(a, QStringLiteral("small"), false)));
}

TEST_F(AttachmentsTest, ExternalImagesAndTempCopies)
{
    QTemporaryDir one, two;
    // Both files carry the same key as their name, hence two folders. The widths, 10 and 20, tell
    // which one was used.
    auto place = [](const QTemporaryDir &dir, int w) {
        QImage img(w, 10, QImage::Format_RGB32);
        img.fill(Qt::red);
        const QString path = dir.path() + QLatin1Char('/') + kKey;
        EXPECT_TRUE(wm_ImageUtils::write_image(img, path, "png", -1));
        return path;
    };
    const QString first = place(one, 10), second = place(two, 20);
    store->add_external_image(first);
    store->add_external_image(second);
    bool external = false;
    // With two external files for one key, the one added first wins; the second takes over once
    // the first is removed.
    EXPECT_EQ(first, store->get_real_file(kKey, &external));
    EXPECT_TRUE(external);
    EXPECT_TRUE(store->get_attachment_file(kKey, false).isNull());
    // The flag lets the search include external files; without it, as above, the key is unknown to
    // the store.
    EXPECT_EQ(first, store->get_attachment_file(kKey, true));
    const QString preview = store->get_preview_file(kKey, QStringLiteral("small"));
    EXPECT_TRUE(preview.startsWith(store->external_cache_path())) << preview.toStdString();

    const QString copy = store->get_temp_file(kKey);
    EXPECT_EQ(store->temp_path() + kKey, copy);
    // 10 wide, so the copy was made from the first file.
    EXPECT_EQ(QSize(10, 10), wm_ImageUtils::get_imagefile_size(copy));

    store->remove_external_image(first);
    EXPECT_EQ(second, store->get_external_file(kKey));
    store->delete_file(kKey);
    EXPECT_TRUE(QFileInfo::exists(second)); // an external sheet's own file is never removed
    store->remove_external_image(second);
    EXPECT_TRUE(store->get_external_file(kKey).isNull());

    store->clear_temp();
    EXPECT_FALSE(QFileInfo::exists(copy));
}
