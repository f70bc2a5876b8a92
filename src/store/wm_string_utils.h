#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class wm_AttributedString;

// A gzip compressor kept between texts: each text comes out as
// wm_StringUtils::gzip_content writes it, without zlib's state being set up
// afresh (setting it up was most of the cost of a short text, such as a
// pasted page's tables). One thread at a time.
class wm_Gzip
{
  public:
    // level: zlib's 0..9, -1 its default.
    explicit wm_Gzip(int level = -1);
    ~wm_Gzip();
    wm_Gzip(const wm_Gzip &) = delete;
    wm_Gzip &operator=(const wm_Gzip &) = delete;
    // The wire form of text (see gzip_content); "" when zlib fails.
    QString content(const QString &text);

  private:
    struct State;
    std::unique_ptr<State> m_state;
    int m_level;
};

// Text operations shared by many subsystems. Lengths, indexes and character
// tests count UTF-16 code units. A null QString stands for "no text".
class wm_StringUtils
{
  public:
    // Cleaning and trimming
    // Drops control and format characters (except U+200C, U+200D and the
    // white-space controls U+0009..U+000D, U+0085) and every U+FFFC. A run
    // of them whose removal would join the text around it into an object
    // flag's opening ("!", U+200B, "[lnk:" would read "![lnk:") stays, less
    // its U+FFFC (a U+200D when nothing else is left): text that showed as
    // text never becomes a link or a picture by being cleaned.
    static QString remove_zero_width_char(const QString &text);
    // The same removal with nothing kept back, for a caller that defuses the
    // flag openings of the result itself.
    static QString remove_zero_width_char_joining(const QString &text);
    // The text's UTF-8 bytes, as toUtf8 writes them, in a buffer of their own
    // size: toUtf8 reserves three bytes a character, which for a sheet of
    // many megabytes is that much memory taken for nothing while the bytes
    // are in use.
    static QByteArray utf8_exact(const QString &text);
    // The same bytes handed to take in turn, a piece of about piece_chars
    // characters at a time.
    static void for_each_utf8_piece(const QString &text, qsizetype piece_chars,
                                    const std::function<void(const QByteArray &)> &take);
    // Whether "![", three lower-case letters and ":" open at i of text: the
    // shape of every object flag's opening, and of a few that are none.
    static bool opens_flag_shape(QStringView text, qsizetype i);
    // Removes ch from the end (start) one at a time, at most max_trimcount
    // times (0: no limit).
    static QString trim_right(const QString &text, QChar ch, qint64 max_trimcount);
    static QString trim_left(const QString &text, QChar ch, qint64 max_trimcount);
    // Removes trailing (leading) white space and line breaks.
    static QString trim_right(const QString &text);
    static QString trim_left(const QString &text);
    // Both at once, as a view of text (no copy of a long text).
    static QStringView trimmed(QStringView text);
    // The first max units of text, one fewer when the cut would split a
    // surrogate pair (text itself when it is not longer).
    static QString cut_utf16(const QString &text, qsizetype max);
    // The rule for names and lines the user types (user names, the export
    // footer): longer than 128 units keeps the first 127.
    static QString cut_over_128(const QString &text);
    // Both null, or both non-null with equal characters.
    static bool is_same_string(const QString &a, const QString &b);

    // Measuring: the text laid out in a column of the given width and
    // 10000 points height.
    static double first_line_height_for_width(double width, const wm_AttributedString &text);
    // The laid-out size; line_count (if given) receives the number of lines,
    // 1 when there is none.
    static QSizeF size_for_width(double width, const wm_AttributedString &text, qint64 *line_count,
                                 bool add_linespacing);
    // The same answer with every line laid out by a QTextLayout, never from
    // the cached word widths size_for_width uses for long plain paragraphs.
    static QSizeF laid_out_size_for_width(double width, const wm_AttributedString &text, qint64 *line_count,
                                          bool add_linespacing);
    // The height size_for_width(width, text, nullptr, false) answers, for a
    // text that only grows at its end (a card's summary, measured after
    // each line it takes), each part laid out about once: the lines of
    // ended paragraphs and all but the last line of the open one stay as
    // they were, and only that last line is laid out again with what came
    // after it. Measured whole after every line, a summary of n lines was
    // laid out n times. A text shorter than the one measured before is
    // measured afresh.
    class GrowingHeight
    {
      public:
        explicit GrowingHeight(double width);
        double height(const wm_AttributedString &text);
        void reset();

      private:
        double m_width;
        qsizetype m_measured = 0;   // the length of the text measured last
        qsizetype m_para_start = 0; // where the open paragraph starts
        qsizetype m_open_from = 0;  // where its last line starts
        double m_final = 0;         // the height of the lines before it
        double m_open = 0;          // the last line's height
        bool m_whole = false;       // near the column's foot: measured whole
    };
    // How many characters the calling thread laid out to measure texts
    // (diagnostics: a growing text costs about its length).
    static quint64 characters_laid_out();

    // Password rules
    static bool is_valid_password(const QString &text);
    static bool is_valid_simple_password(const QString &text);

    // "1023 B", "1.50 KB", "1.00 MB", "2.00 GB"
    static QString numberic_gmkb(quint64 bytes, qint64 prec = 2);
    // The size of text as UTF-8, counted without writing it (a lone
    // surrogate counts as the 3-byte replacement it becomes).
    static qsizetype utf8_bytes(QStringView text);

    // Base64 of the UTF-8 bytes; decoding answers "" for anything that is not
    // strict Base64 of UTF-8 text.
    static QString base64_encode(const QString &text);
    static QString base64_decode(const QString &text);

    // Pretty-printed JSON; null when it cannot be written.
    static QString json_str_from_dict(const QVariantMap &dict);
    static QString json_str_from_array(const QVariantList &array);
    // nullopt for an empty text, text that is not JSON, or a top-level value
    // of the other kind.
    static std::optional<QVariantMap> dict_from_json_str(const QString &text);
    static std::optional<QVariantList> array_from_json_str(const QString &text);
    // JSON, gzip-compressed, in Base64; and back.
    static QString compressed_base64_json_str_from_dict(const QVariantMap &dict);
    static QString compressed_base64_json_str_from_array(const QVariantList &array);
    static std::optional<QVariantMap> dict_from_compressed_base64_json_str(const QString &text);
    static std::optional<QVariantList> array_from_compressed_base64_json_str(const QString &text);

    // The wire form of compressed texts: gzip (zlib, default level) of the
    // UTF-8 bytes in Base64. gunzip_content accepts Base64 whose "+" became
    // spaces, answers "" for anything that is not a whole gzip stream, and
    // a null text when the inflated bytes are not UTF-8. A stream that
    // inflates past max_bytes counts as no gzip stream: text pasted into a
    // sheet, or sent by the server, may carry a few hundred kilobytes of
    // nothing that would swell to gigabytes.
    // level: zlib's 0..9, -1 its default.
    static QString gzip_content(const QString &text, int level = -1);
    // Far more than any sheet holds; a table's text has its own, smaller
    // bound (wm_Table::kMaxJsonBytes).
    static constexpr qsizetype kMaxInflatedBytes = 64 * 1024 * 1024;
    static QString gunzip_content(const QString &text, qsizetype max_bytes = kMaxInflatedBytes);
    // The same bytes before they are read as UTF-8 (nullopt where
    // gunzip_content gives "" for a stream it refuses).
    static std::optional<QByteArray> gunzip_bytes(const QString &text, qsizetype max_bytes = kMaxInflatedBytes);
    // The same, telling a failure (not gzip, cut, not UTF-8: nullopt) apart
    // from a compressed empty text.
    static std::optional<QString> gunzip_content_checked(const QString &text);

    // Percent-encoding for a URL query value ("&" and "+" encoded too).
    static QString url_encode(const QString &text);

    // The Levenshtein distance of s and t when it is at most threshold,
    // otherwise a number above threshold.
    static qint64 get_levenshtein_distance(QStringView s, QStringView t, qint64 threshold);

  private:
    static qint64 banded_levenshtein_distance(QStringView s, QStringView t, qint64 k);
};
